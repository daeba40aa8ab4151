# ffmpeg, ffprobe and xwd read the streams and the screen back; libx265 keeps blocks of every
# encoder (third_party_leaks).
target_sources(capture_pipeline_encode_xvfb_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
