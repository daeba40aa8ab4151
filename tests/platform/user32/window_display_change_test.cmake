target_sources(platform_window_display_change_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                                          ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
