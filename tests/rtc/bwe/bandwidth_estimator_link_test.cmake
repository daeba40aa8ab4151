target_sources(rtc_bandwidth_estimator_link_test PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/bwe/link_simulator.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/bwe/bwe_simulation.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/transport_feedback_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
