target_sources(panel_drawing_kit_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
