# wrk drives the server and nginx serves the same bytes beside it (bench/http-bench.sh installs both).
target_sources(bench_http_server PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/wrk_runner.cpp)
target_link_libraries(bench_http_server PRIVATE brindle_host)
