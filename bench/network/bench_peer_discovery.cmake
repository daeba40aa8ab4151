# The peer is curl --parallel on the same URLs; the namespaces, CA and HTTPS peer are the tests'.
set(support ${CMAKE_SOURCE_DIR}/tests/support)
target_sources(bench_peer_discovery PRIVATE ${support}/network_namespace.cpp ${support}/namespace_rerun.cpp
  ${support}/test_ca.cpp ${support}/peer_https_server.cpp ${support}/test_environment.cpp)
target_compile_definitions(bench_peer_discovery PRIVATE BRINDLE_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_peer_discovery PRIVATE brindle_network)
