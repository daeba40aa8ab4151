target_sources(panel_panel_elements_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/panel/support/panel_fixture.cpp
                                                 ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                                 ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
