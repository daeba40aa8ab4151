target_sources(platform_window_client_area_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
