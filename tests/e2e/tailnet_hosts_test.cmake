# Three Brindle.exe hosts in namespaces, with the Tailscale command stand-in and proxy stand-in.
target_sources(e2e_tailnet_hosts_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
include(${CMAKE_CURRENT_SOURCE_DIR}/network/tailscale_standin.cmake)
add_dependencies(e2e_tailnet_hosts_test brindle_program brindle_web brindle_tailscale_standin)
