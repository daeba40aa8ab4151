# The display list over an Xvfb of its own; the peer is libXrandr itself.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XRANDR_PEER REQUIRED IMPORTED_TARGET xrandr x11)
target_sources(bench_display_list PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp)
target_link_libraries(bench_display_list PRIVATE brindle_capture PkgConfig::XRANDR_PEER)
