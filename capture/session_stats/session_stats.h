// What a session's pipeline reports and the session steers, shared by both. The texts and plain
// numbers are written by the pipeline under the mutex; the session writes captureFps,
// showCursor, maxBitrate and keyframeRequested.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace brindle {

struct SessionStats {
  std::mutex mutex;
  std::string encoder;       // the encoder implementation
  std::string capture;       // the capture back end
  std::string colorConvert;  // the colour conversion
  std::string error;         // the last pipeline error
  std::int32_t framesEncoded = 0;
  std::int32_t targetBitrate = 0;
  std::atomic<std::int32_t> captureFps{60};  // the rate the capture worker follows
  std::atomic<bool> showCursor{false};
  std::atomic<bool> keyframeRequested{false};  // the next frame must be a keyframe; the worker clears it
  std::int32_t maxBitrate = 0;
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  double totalEncodeTime = 0;  // seconds
};

}  // namespace brindle
