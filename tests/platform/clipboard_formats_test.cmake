# xclip and xsel are the other clipboard clients; ImageMagick reads the bitmap back; the silent
# owner is a connection of the test's own.
target_sources(platform_clipboard_formats_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
               ${CMAKE_SOURCE_DIR}/tests/platform/silent_selection_owner.cpp)
find_package(X11 REQUIRED)
target_link_libraries(platform_clipboard_formats_test PRIVATE X11::X11)
