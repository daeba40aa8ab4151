# An Xvfb of the benchmark's own; libswscale is the conversion's peer, ffmpeg's x11grab the
# capture's (run as a program).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_sources(bench_capture PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/support/root_redrawer.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp)
target_link_libraries(bench_capture PRIVATE brindle_capture PkgConfig::BENCH_SWSCALE X11)
