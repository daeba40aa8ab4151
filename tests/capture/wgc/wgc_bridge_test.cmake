include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(capture_wgc_bridge_test)
