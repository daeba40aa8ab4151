# libopus decodes our packets; ffmpeg makes the sounds, paplay plays them, parec and pactl drive
# the test's own PulseAudio daemon.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(capture_loopback_pulse_test PRIVATE PkgConfig::OPUS)
target_sources(capture_loopback_pulse_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
