target_sources(platform_window_paint_memory_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
