target_sources(rtc_rtp_ffmpeg_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
