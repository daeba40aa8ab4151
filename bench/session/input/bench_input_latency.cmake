# Remote input on an Xvfb of its own, beside bare XTest requests on the same server (the floor).
target_sources(bench_input_latency PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/focused_window.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp)
target_compile_definitions(bench_input_latency PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_input_latency PRIVATE brindle_session)
