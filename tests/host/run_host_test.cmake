# The host runs as a real process of the program, on the fixed loopback port.
target_sources(host_run_host_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
add_dependencies(host_run_host_test brindle_program brindle_web)
include(${CMAKE_SOURCE_DIR}/tests/support/host_port_lock.cmake)
brindle_lock_host_port(host_run_host_test)
