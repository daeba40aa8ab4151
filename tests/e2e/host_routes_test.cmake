# The whole host on the fixed loopback port of a network namespace of its own, on Xorg with the
# dummy driver.
target_sources(e2e_host_routes_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
add_dependencies(e2e_host_routes_test brindle_program brindle_web)
