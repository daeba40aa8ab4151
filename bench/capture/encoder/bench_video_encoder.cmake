# Our encoders beside libavcodec's libx264 and libx265 driven directly (the peers), on model GPUs
# of a machine root of the benchmark's own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(BENCH_X265 REQUIRED IMPORTED_TARGET x265)
target_sources(bench_video_encoder PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/capture/encoder/nv12_frames.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/display_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp)
target_compile_definitions(bench_video_encoder PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_video_encoder PRIVATE brindle_capture PkgConfig::BENCH_AVCODEC PkgConfig::BENCH_X265)
