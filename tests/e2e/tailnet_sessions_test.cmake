# Brindle.exe on Xorg with the dummy driver, the Tailscale stand-ins and headless Chromium in two
# peer namespaces, on the fixed loopback port of the host's own namespace.
target_sources(e2e_tailnet_sessions_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser_page.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tailnet_front.cpp)
target_link_libraries(e2e_tailnet_sessions_test PRIVATE brindle_host)
add_dependencies(e2e_tailnet_sessions_test brindle_program brindle_web brindle_tailscale_standin)
