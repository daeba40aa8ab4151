target_sources(capture_virtual_display_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
