target_sources(host_http_server_curl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
