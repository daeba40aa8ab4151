target_sources(rtc_crypto_alt_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
