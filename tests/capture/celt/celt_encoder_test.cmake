# libopus decodes our packets: its final range must equal our encoder's after every packet.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(capture_celt_encoder_test PRIVATE PkgConfig::OPUS)
