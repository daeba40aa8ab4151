find_package(PNG REQUIRED)
target_link_libraries(brindle_platform PRIVATE PNG::PNG)
