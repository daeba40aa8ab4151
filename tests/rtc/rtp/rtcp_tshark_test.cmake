target_sources(rtc_rtcp_tshark_test PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/pcap_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/transport_feedback_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
