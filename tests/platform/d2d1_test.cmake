target_sources(platform_d2d1_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
