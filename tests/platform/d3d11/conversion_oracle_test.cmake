# libswscale converts the same frames as the independent oracle of the kernels.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SWSCALE_ORACLE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(platform_conversion_oracle_test PRIVATE PkgConfig::SWSCALE_ORACLE)
