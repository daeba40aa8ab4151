target_sources(rtc_dtls_transport_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/openssl_dtls_client.cpp ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
