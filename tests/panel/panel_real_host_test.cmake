# The real host runs as a process of the program inside the test's own network namespace.
target_sources(panel_panel_real_host_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                                  ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
add_dependencies(panel_panel_real_host_test brindle_program brindle_web)
brindle_use_test_child(panel_panel_real_host_test)
