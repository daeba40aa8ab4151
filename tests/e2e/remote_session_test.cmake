# The whole system: Brindle.exe, the Tailscale stand-in, a TLS proxy and headless Chromium in two
# network namespaces, on the fixed loopback port of the host's own namespace.
target_sources(e2e_remote_session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser_page.cpp)
target_link_libraries(e2e_remote_session_test PRIVATE brindle_host)
add_dependencies(e2e_remote_session_test brindle_program brindle_web brindle_tailscale_standin)
