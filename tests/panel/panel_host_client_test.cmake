target_sources(panel_panel_host_client_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/panel/support/fake_host.cpp
                                                    ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
