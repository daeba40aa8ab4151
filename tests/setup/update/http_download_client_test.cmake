target_sources(setup_http_download_client_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
