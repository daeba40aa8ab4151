target_sources(capture_wgc_bridge_resize_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                                      ${CMAKE_CURRENT_LIST_DIR}/bridge_frames.cpp)
