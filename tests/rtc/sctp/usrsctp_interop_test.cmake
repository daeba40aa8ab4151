# usrsctp is the independent peer; the link that joins it to the association is shared with bench/.
target_sources(rtc_usrsctp_interop_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/sctp/usrsctp_link.cpp)
target_link_libraries(rtc_usrsctp_interop_test PRIVATE usrsctp)
