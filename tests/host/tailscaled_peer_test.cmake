target_sources(host_tailscaled_peer_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp)
include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
brindle_use_test_child(host_tailscaled_peer_test)
