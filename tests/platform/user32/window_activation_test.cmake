target_sources(platform_window_activation_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
