# Resident memory of the Direct Network server under large request bodies.
target_sources(bench_login_memory PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
target_link_libraries(bench_login_memory PRIVATE brindle_host)
