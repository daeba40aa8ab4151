# libswscale converts the same frames (bilinear, BT.709, limited range) as the oracle.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(capture_cpu_nv12_conversion_test PRIVATE PkgConfig::SWSCALE)
