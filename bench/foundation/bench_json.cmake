# nlohmann-json is the independent peer the figures are compared with.
find_package(nlohmann_json REQUIRED)
target_link_libraries(bench_json PRIVATE brindle_foundation nlohmann_json::nlohmann_json)
