# ./run.sh against this build's tree, the host it starts and headless Chromium in two network
# namespaces.
target_sources(e2e_first_run_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
add_dependencies(e2e_first_run_test brindle_program brindle_console_launcher brindle_web)
