target_sources(rtc_stun_tshark_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
