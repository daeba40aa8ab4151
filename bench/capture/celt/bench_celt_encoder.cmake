# Our CELT encoder beside libopus (CELT-only, same packet size), decoded by libopus for quality.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(bench_celt_encoder PRIVATE brindle_capture PkgConfig::OPUS)
