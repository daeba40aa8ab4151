# Tray mode runs as real processes of the program on an X server of the test's own.
add_dependencies(app_tray_mode_test brindle_program)
include(${CMAKE_SOURCE_DIR}/tests/support/host_port_lock.cmake)
brindle_lock_host_port(app_tray_mode_test)
include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(app_tray_mode_test)
