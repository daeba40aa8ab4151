# Brindle.exe with its Web folder and the test's page, Xvfb, PulseAudio, xclip, the X window client
# (an Explorer window and an application) and headless Chromium.
target_sources(e2e_web_transfer_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser_page.cpp)
add_dependencies(e2e_web_transfer_test brindle_program brindle_web)
include(${CMAKE_SOURCE_DIR}/tests/support/x_window_client/x_window_client.cmake)
brindle_use_x_window_client(e2e_web_transfer_test)
