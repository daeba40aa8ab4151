// The capture and encode pipeline of one session's display, as the session drives it. The
// pipeline calls its callbacks from its own threads; destroying it stops them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/displays/display_info.h"
#include "capture/encode_limits/encode_level_limits.h"
#include "capture/session_stats/session_stats.h"

namespace brindle {

// One encoded access unit, lent to the video sink for the duration of the call.
struct EncodedVideoFrame {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool keyframe = false;
  std::uint64_t timestamp = 0;  // 90 kHz, the stamp given with the input it codes
};

struct PipelineCallbacks {
  std::function<void(const EncodedVideoFrame& frame, std::uint32_t rtpTimestamp90kHz)> videoSink;
  std::function<void(const RECT& rect)> displayRectChanged;
  std::function<void()> pipelineStopped;  // the capture supervisor gave up
  std::function<void(bool embedded)> sendCursorEmbedded;
  std::function<void(const std::string& cssCursor)> sendCursorShape;
};

struct PipelineRequest {
  DisplayInfo display;
  std::shared_ptr<SessionStats> stats;
  bool isHevc = false;
  int profile = 0;  // H264ProfileOf
  EncodeLevelLimits levelLimits;
  std::int32_t startBitrate = 0;
  PipelineCallbacks callbacks;
};

class CapturePipeline {
 public:
  virtual ~CapturePipeline() = default;
  virtual void SetBitrate(std::int32_t bitsPerSecond) = 0;
  // Moves capture to another display; false leaves it on the current one.
  virtual bool RequestDisplaySwitch(const DisplayInfo& display) = 0;
};

}  // namespace brindle
