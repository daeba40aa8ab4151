target_sources(platform_display_settings_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
