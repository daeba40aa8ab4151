# The stand-in update server answers as the build's update host; Brindle.exe and its Web folder run,
# also behind the Tailscale stand-ins for a tailnet browser.
target_sources(e2e_update_flow_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tailnet_front.cpp)
target_compile_definitions(e2e_update_flow_test PRIVATE BRINDLE_UPDATE_HOST="${BRINDLE_UPDATE_HOST}")
add_dependencies(e2e_update_flow_test brindle_program brindle_web brindle_tailscale_standin)
