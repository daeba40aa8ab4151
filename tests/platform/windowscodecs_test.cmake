# libpng writes the test's input independently of the stand-in's encoder.
find_package(PNG REQUIRED)
target_link_libraries(platform_windowscodecs_test PRIVATE PNG::PNG)
