target_sources(platform_window_show_state_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
