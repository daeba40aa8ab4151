# The conversion kernels beside libswscale and a plain copy of the same bytes; BitBlt from an Xvfb
# of its own with and without MIT-SHM.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SWSCALE_PEER REQUIRED IMPORTED_TARGET libswscale libavutil)
target_sources(bench_capture_stand_ins PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
                                               ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp)
target_link_libraries(bench_capture_stand_ins PRIVATE brindle_platform PkgConfig::SWSCALE_PEER)
