find_package(PNG REQUIRED)
target_link_libraries(brindle_platform PRIVATE PNG::PNG)
# The other image decoders: libjpeg-turbo, giflib and libwebp (with its demuxer for animations).
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
find_library(GIF_LIBRARY gif REQUIRED)
target_link_libraries(brindle_platform PRIVATE JPEG::JPEG PkgConfig::WEBP ${GIF_LIBRARY})
