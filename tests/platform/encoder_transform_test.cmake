# ffprobe and ffmpeg read the streams back (the oracle parses ffprobe's JSON); the pictures are
# the encoder tests' own.
target_sources(platform_encoder_transform_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/nv12_frames.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/stream_oracle.cpp)
target_link_libraries(platform_encoder_transform_test PRIVATE brindle_foundation)
