# openssl s_client is the peer; the test harness that drives it is shared with the DTLS tests.
target_sources(bench_dtls_handshake PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/openssl_dtls_client.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp)
target_compile_definitions(bench_dtls_handshake PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_dtls_handshake PRIVATE brindle_rtc)
