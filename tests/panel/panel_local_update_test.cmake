# The stand-in update server answers as the build's update host inside the test's namespace.
target_sources(panel_panel_local_update_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                                     ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
target_compile_definitions(panel_panel_local_update_test PRIVATE BRINDLE_UPDATE_HOST="${BRINDLE_UPDATE_HOST}")
