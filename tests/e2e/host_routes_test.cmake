# The whole host in a network namespace of its own, on Xorg with the dummy driver, beside the
# stand-in update server answering as the build's update host.
target_sources(e2e_host_routes_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tailnet_front.cpp)
target_compile_definitions(e2e_host_routes_test PRIVATE BRINDLE_UPDATE_HOST="${BRINDLE_UPDATE_HOST}")
add_dependencies(e2e_host_routes_test brindle_program brindle_web brindle_tailscale_standin)
