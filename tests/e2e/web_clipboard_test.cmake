# Brindle.exe with its Web folder on Xvfb, headless Chromium driven by the Python half in
# web_clipboard/, xclip on the host's side and a focused X window of the test's own.
target_sources(e2e_web_clipboard_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
target_link_libraries(e2e_web_clipboard_test PRIVATE X11 Xfixes)
add_dependencies(e2e_web_clipboard_test brindle_program brindle_web)
