target_sources(capture_display_modes_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
