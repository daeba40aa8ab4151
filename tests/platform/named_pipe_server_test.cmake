include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(platform_named_pipe_server_test)
