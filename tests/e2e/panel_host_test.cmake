# The whole system for the panel: Brindle.exe --host with the Tailscale stand-in in the test's own
# network namespace, and the panel against it on the fixed loopback port.
target_sources(e2e_panel_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
                                           ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
target_link_libraries(e2e_panel_host_test PRIVATE brindle_panel)
add_dependencies(e2e_panel_host_test brindle_program brindle_web brindle_tailscale_standin)
brindle_use_test_child(e2e_panel_host_test)
