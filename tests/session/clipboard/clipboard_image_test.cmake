target_sources(session_clipboard_image_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
