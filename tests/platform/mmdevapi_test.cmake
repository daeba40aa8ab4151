# pactl and pacat drive the test's own PulseAudio daemon.
target_sources(platform_mmdevapi_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
