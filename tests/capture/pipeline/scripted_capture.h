// Scripted stand-ins for what a capture pipeline drives: capture sessions whose CaptureFrame
// answers come from a test's function, and an encoder factory whose encoders log every frame.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/pipeline/capture_source.h"
#include "capture/pipeline/encoder_factory.h"
#include "capture/pipeline/pipeline_state.h"

namespace brindle::test {

using TestClock = std::chrono::steady_clock;

// One CaptureFrame call's answer: the result and, for kCaptureError, the text.
struct ScriptedCapture {
  int result = kCaptureNothingNew;
  std::string error;
};
// Called with the display id, the call's number within its session (from 0) and the budget.
using CaptureScript = std::function<ScriptedCapture(const std::string& displayId, int call, int budgetMs)>;

class ScriptedSession final : public CaptureSource {
 public:
  ScriptedSession(std::string displayId, int width, int height, CaptureScript script);
  int CaptureFrame(int budgetMs, bool showCursor, std::string* error) override;
  const char* BackendName() const override { return "scripted"; }
  const char* ConversionPathName() const override { return "none"; }
  int OutputWidth() const override { return width_; }
  int OutputHeight() const override { return height_; }
  ID3D11Texture2D* Nv12Texture() const override { return nullptr; }
  bool CpuOutput() const override { return true; }
  const std::uint8_t* CpuNv12() const override { return nv12_.data(); }
  bool CursorEmbedded() const override { return false; }
  const char* CursorName() const override { return "default"; }

 private:
  const std::string displayId_;
  const int width_;
  const int height_;
  const CaptureScript script_;
  std::vector<std::uint8_t> nv12_;
  int calls_ = 0;
};

struct EncodedRecord {
  TestClock::time_point time;
  std::uint32_t rtpTimestamp;
  bool keyframe;
  bool repeat;
  int firstLuma = -1;  // the frame's top-left luma byte, when the encoder could read it
};

// Opens sessions and encoders for one test and logs what happened, in order.
class ScriptedCaptureWorld {
 public:
  explicit ScriptedCaptureWorld(CaptureScript script);

  CapturePipelineEnvironment Environment();

  // Session opens: display id and time.
  std::vector<std::pair<std::string, TestClock::time_point>> Opens();
  std::vector<EncodedRecord> Encodes();
  int EncoderOpens() const { return encoderOpens_.load(); }

  std::atomic<bool> openFails{false};
  std::atomic<bool> encoderOpenFails{false};
  std::atomic<bool> encodeFails{false};
  // Inputs an encoder holds before it hands out the unit of the oldest one.
  std::atomic<int> frameLag{0};
  // Blocks session opens of this display id while set.
  std::function<void(const std::string& displayId)> beforeOpen;

  void RecordEncode(const EncodedRecord& record);

 private:
  class Factory;
  const CaptureScript script_;
  std::shared_ptr<Factory> factory_;
  std::atomic<int> encoderOpens_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, TestClock::time_point>> opens_;
  std::vector<EncodedRecord> encodes_;
};

// A display of that id and size at (left, 0).
DisplayInfo ScriptedDisplay(const std::string& id, int width, int height, int left = 0);

}  // namespace brindle::test
