target_sources(setup_install_to_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
