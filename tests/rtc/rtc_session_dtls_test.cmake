# openssl s_client is the browser's DTLS side, relayed through a scripted ICE peer.
target_sources(rtc_rtc_session_dtls_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/openssl_dtls_client.cpp ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
