target_sources(host_direct_listener_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/http_test_client.cpp)
