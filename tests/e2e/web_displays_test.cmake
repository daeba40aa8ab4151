# Brindle.exe with its Web folder, an Xorg server with the dummy driver (xrandr through
# command_output) and headless Chromium driven by the Python half in web_displays/.
target_sources(e2e_web_displays_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
target_link_libraries(e2e_web_displays_test PRIVATE X11)
add_dependencies(e2e_web_displays_test brindle_program brindle_web)
