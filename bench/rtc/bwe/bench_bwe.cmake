# The estimator on the deterministic link simulator of the tests.
target_sources(bench_bwe PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/rtc/bwe/link_simulator.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/bwe/bwe_simulation.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/transport_feedback_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/rtc/rtcp_test_packets.cpp)
target_link_libraries(bench_bwe PRIVATE brindle_rtc)
