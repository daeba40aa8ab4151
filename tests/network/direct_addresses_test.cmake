target_sources(network_direct_addresses_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
