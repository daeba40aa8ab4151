target_sources(capture_gdi_capture_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
target_link_libraries(capture_gdi_capture_test PRIVATE X11 Xfixes)
