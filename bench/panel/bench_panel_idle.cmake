# The panel runs as a child process of the benchmark on an Xvfb of its own, against the panel
# tests' scripted host.
target_sources(bench_panel_idle PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/panel/support/fake_host.cpp)
target_link_libraries(bench_panel_idle PRIVATE brindle_panel)
