target_sources(setup_vdd_install_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
# The installer runs the model's icacls and pnputil, and the panel's way starts Brindle.exe.
add_dependencies(setup_vdd_install_test brindle_program brindle_icacls brindle_pnputil)
