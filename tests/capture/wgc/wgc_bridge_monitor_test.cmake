target_sources(capture_wgc_bridge_monitor_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                                       ${CMAKE_CURRENT_LIST_DIR}/bridge_frames.cpp
                                                       ${CMAKE_CURRENT_LIST_DIR}/x_test_pattern.cpp)
target_link_libraries(capture_wgc_bridge_monitor_test PRIVATE X11)
