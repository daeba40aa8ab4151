target_link_libraries(setup_setup_window_test PRIVATE brindle_setup_window)
target_sources(setup_setup_window_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                               ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
include(${CMAKE_SOURCE_DIR}/tests/setup/support/elevated_copy.cmake)
brindle_use_elevated_copy(setup_setup_window_test)
