target_sources(host_static_files_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
