target_sources(setup_file_sha256_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
