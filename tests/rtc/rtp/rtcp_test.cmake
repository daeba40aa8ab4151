target_sources(rtc_rtcp_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
