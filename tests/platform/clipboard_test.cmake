target_sources(platform_clipboard_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
