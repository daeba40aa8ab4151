# xclip is the desktop's other program; ImageMagick makes the images.
target_sources(session_clipboard_exchange_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
