# The frames go to an Xvfb of the benchmark's own.
target_sources(bench_panel_paint PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp)
target_link_libraries(bench_panel_paint PRIVATE brindle_panel)
