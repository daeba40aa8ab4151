target_sources(rtc_bandwidth_estimator_test PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/transport_feedback_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
