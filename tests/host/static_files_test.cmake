target_sources(host_static_files_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/http_test_client.cpp)
