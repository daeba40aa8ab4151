# usrsctp is the peer, joined through the tests' in-memory link.
target_sources(bench_sctp PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/sctp/usrsctp_link.cpp)
target_link_libraries(bench_sctp PRIVATE brindle_rtc usrsctp)
