target_sources(panel_service_install_worker_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp
                                                         ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
