# liblzma is the peer; the payloads are packed by scripts/pack-payload from the build's programs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BRINDLE_BENCH_LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
target_link_libraries(bench_payload_decode PRIVATE brindle_setup PkgConfig::BRINDLE_BENCH_LIBLZMA)
target_compile_definitions(bench_payload_decode PRIVATE BRINDLE_BENCH_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
  BRINDLE_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_payload_decode brindle_program brindle_console_launcher brindle_web)
