target_sources(host_http_server_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/http_test_client.cpp)
