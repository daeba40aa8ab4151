# nginx serves the package over TLS; curl downloads it beside us (bench/http-bench.list).
target_sources(bench_http_download PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                           ${CMAKE_SOURCE_DIR}/tests/support/test_ca.cpp)
target_link_libraries(bench_http_download PRIVATE brindle_setup)
