# Host mode runs as a real process of the program.
add_dependencies(app_host_mode_test brindle_program)
