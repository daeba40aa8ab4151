include(${CMAKE_SOURCE_DIR}/tests/support/x_window_client/x_window_client.cmake)
brindle_use_x_window_client(platform_window_tree_test)
