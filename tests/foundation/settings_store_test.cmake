# The second process that saves settings while the test's own process does.
add_executable(brindle_settings_writer ${CMAKE_CURRENT_SOURCE_DIR}/foundation/settings_writer_main.cpp)
target_link_libraries(brindle_settings_writer PRIVATE brindle_foundation)
brindle_target_options(brindle_settings_writer)
add_dependencies(foundation_settings_store_test brindle_settings_writer)
