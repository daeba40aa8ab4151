# Offers through the session routes and to the transport alone, connected by openssl s_client
# through the tests' scripted browser.
target_sources(bench_offer PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/openssl_dtls_client.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/loopback_udp.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp)
target_compile_definitions(bench_offer PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_offer PRIVATE brindle_session)
