target_sources(host_http_server_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
