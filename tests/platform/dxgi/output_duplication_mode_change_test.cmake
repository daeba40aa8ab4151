target_sources(platform_output_duplication_mode_change_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
