target_sources(host_tailscaled_peer_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/http_test_client.cpp)
