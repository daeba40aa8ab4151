target_sources(host_http_server_slots_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
