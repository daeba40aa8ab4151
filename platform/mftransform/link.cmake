# The encoder transforms' libraries: libavcodec with libx264 for H.264, libx265 for H.265.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(X265 REQUIRED IMPORTED_TARGET x265)
target_link_libraries(brindle_platform PRIVATE PkgConfig::AVCODEC PkgConfig::X265)
