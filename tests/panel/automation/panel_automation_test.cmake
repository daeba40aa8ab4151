target_sources(panel_panel_automation_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/panel/support/fake_host.cpp
                                                   ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                                   ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
