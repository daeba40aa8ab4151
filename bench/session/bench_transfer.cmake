# 1 GiB through the upload and download routes beside nginx (WebDAV PUT, sendfile) and dd, with
# curl as the client (bench/transfer-bench.sh installs nginx).
target_sources(bench_transfer PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
                                      ${CMAKE_SOURCE_DIR}/bench/host/wrk_runner.cpp)
target_link_libraries(bench_transfer PRIVATE brindle_session)
