target_sources(rtc_rtp_ffmpeg_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/pcap_writer.cpp)
