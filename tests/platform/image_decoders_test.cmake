# libpng writes what the decoders produced, so that ImageMagick can compare it with the source.
find_package(PNG REQUIRED)
target_link_libraries(platform_image_decoders_test PRIVATE PNG::PNG)
target_sources(platform_image_decoders_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
