include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(setup_apply_update_test)
