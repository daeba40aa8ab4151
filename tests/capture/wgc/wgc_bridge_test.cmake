include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(capture_wgc_bridge_test)
target_sources(capture_wgc_bridge_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x_pointer_probe.cpp)
target_link_libraries(capture_wgc_bridge_test PRIVATE X11 Xfixes)
