# Brindle.exe with its Web folder and the test's page, Xvfb, xclip and headless Chromium.
target_sources(e2e_web_transfer_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
add_dependencies(e2e_web_transfer_test brindle_program brindle_web)
