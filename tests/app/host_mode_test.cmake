# Host mode runs as a real process of the program.
add_dependencies(app_host_mode_test brindle_program)
include(${CMAKE_SOURCE_DIR}/tests/support/host_port_lock.cmake)
brindle_lock_host_port(app_host_mode_test)
