target_sources(rtc_rtc_session_callbacks_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/session_test_fixture.cpp)
