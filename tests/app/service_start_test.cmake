# The elevation path runs Brindle.exe --request-start-service.
add_dependencies(app_service_start_test brindle_program)
