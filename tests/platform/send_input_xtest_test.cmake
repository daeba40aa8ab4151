# xmodmap and xdotool are the second oracles of the keymap and the pointer.
target_sources(platform_send_input_xtest_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
