# libsrtp2 plays the browser: it protects the RTCP we receive and unprotects what we send.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
target_sources(rtc_rtcp_handler_test PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/session_test_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/transport_feedback_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
target_link_libraries(rtc_rtcp_handler_test PRIVATE PkgConfig::LIBSRTP2)
