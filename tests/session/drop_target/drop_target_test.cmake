# X clients of other processes stand for the desktop, Explorer and applications; xdotool is the
# second oracle of the pointer.
include(${CMAKE_SOURCE_DIR}/tests/support/x_window_client/x_window_client.cmake)
brindle_use_x_window_client(session_drop_target_test)
target_sources(session_drop_target_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
