target_sources(capture_pipeline_xvfb_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/capture/pipeline/scripted_capture.cpp
                                                  ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
target_link_libraries(capture_pipeline_xvfb_test PRIVATE X11)
