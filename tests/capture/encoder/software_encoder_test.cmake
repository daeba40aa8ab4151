# ffprobe and ffmpeg read the streams back; the pictures are the test's own.
target_sources(capture_software_encoder_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/nv12_frames.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/stream_oracle.cpp)
