# An Xvfb per screen size and the tests' machine model; ffmpeg's x11grab is the peer (run as a
# program).
set(support ${CMAKE_SOURCE_DIR}/tests/support)
target_sources(bench_wgc_bridge PRIVATE ${support}/xvfb_server.cpp ${support}/display_server_process.cpp
                                        ${support}/desktop_model.cpp ${support}/test_environment.cpp)
target_compile_definitions(bench_wgc_bridge PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_wgc_bridge PRIVATE brindle_capture X11)
target_sources(bench_wgc_bridge PRIVATE ${support}/root_redrawer.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/capture/wgc/bridge_tray.cpp)
