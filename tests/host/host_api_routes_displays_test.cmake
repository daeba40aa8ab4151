target_sources(host_host_api_routes_displays_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
