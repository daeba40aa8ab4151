target_sources(platform_iphlpapi_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
