# curl is the browser, xclip the desktop's other program, an X window client the Explorer window.
include(${CMAKE_SOURCE_DIR}/tests/support/x_window_client/x_window_client.cmake)
brindle_use_x_window_client(session_clipboard_routes_test)
target_sources(session_clipboard_routes_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/session/session_fakes.cpp
               ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
