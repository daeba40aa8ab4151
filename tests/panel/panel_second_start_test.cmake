# Both panels are processes of the program; the first has no host to reach.
target_sources(panel_panel_second_start_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
add_dependencies(panel_panel_second_start_test brindle_program)
