target_sources(setup_setup_program_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
