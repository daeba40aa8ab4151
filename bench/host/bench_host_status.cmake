# GET "/api/status" behind the loopback gate, with and without the Tailscale peer check.
target_sources(bench_host_status PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/idle_processes.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/wrk_runner.cpp)
target_link_libraries(bench_host_status PRIVATE brindle_host)
