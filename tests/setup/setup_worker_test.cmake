include(${CMAKE_SOURCE_DIR}/tests/setup/support/elevated_copy.cmake)
brindle_use_elevated_copy(setup_setup_worker_test)
