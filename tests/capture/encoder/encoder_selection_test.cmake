# ffprobe and ffmpeg read the streams back; the pictures are the test's own; libx265 keeps blocks
# of every encoder (third_party_leaks).
target_sources(capture_encoder_selection_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/nv12_frames.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/capture/encoder/stream_oracle.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/third_party_leaks.cpp)
