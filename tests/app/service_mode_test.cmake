# The service runs as real processes of the program: the service, its host child, the commands.
add_dependencies(app_service_mode_test brindle_program)
include(${CMAKE_SOURCE_DIR}/tests/support/host_port_lock.cmake)
brindle_lock_host_port(app_service_mode_test)
