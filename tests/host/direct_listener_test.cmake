target_sources(host_direct_listener_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
