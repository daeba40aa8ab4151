target_sources(rtc_video_pump_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/session_test_fixture.cpp)
