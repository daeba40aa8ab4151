# The command line runs as real processes of the program, with the tray and the service.
add_dependencies(app_cli_program_test brindle_program brindle_sc brindle_console_launcher)
