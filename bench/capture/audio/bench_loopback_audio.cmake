# The loopback capture on a PulseAudio daemon of its own, beside parec on the same monitor.
target_sources(bench_loopback_audio PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/pulse_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
target_compile_definitions(bench_loopback_audio PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_loopback_audio PRIVATE brindle_capture)
