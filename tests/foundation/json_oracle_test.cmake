# nlohmann-json is the independent oracle of what strict JSON accepts and means.
find_package(nlohmann_json REQUIRED)
target_link_libraries(foundation_json_oracle_test PRIVATE nlohmann_json::nlohmann_json)
