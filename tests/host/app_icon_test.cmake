# The program's embedded icon, and libpng to read the PNG back.
find_package(PNG REQUIRED)
target_sources(host_app_icon_test PRIVATE $<TARGET_OBJECTS:brindle_app_icon>)
target_link_libraries(host_app_icon_test PRIVATE PNG::PNG)
