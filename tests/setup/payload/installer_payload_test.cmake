include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
target_sources(setup_installer_payload_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/setup/payload/payload_oracle.cpp)
brindle_use_test_child(setup_installer_payload_test)
