/*
 * Plays the capture source and the encoder for pipeline tests. Environment() hands out closures
 * and a factory that lead back to one ScriptedCaptureWorld: sessions answer from its script, and
 * encoders log each accepted frame there before they emit a dummy unit. The logs are shared
 * between the pipeline's side and the test, so they are read and written under the world's mutex,
 * while the failure switches are atomics a test can flip during a run. The world must outlive what
 * it hands out.
 */
#include "tests/capture/pipeline/scripted_capture.h"

#include "platform/d3d11/texture_memory.h"

namespace brindle::test {

// NV12 takes width x height x 3 / 2 bytes, 115,200 for 320 x 240. All are 16, so that is the first
// luma an encoder logs for them.
ScriptedSession::ScriptedSession(std::string displayId, int width, int height, CaptureScript script)
    : displayId_(std::move(displayId)),
      width_(width),
      height_(height),
      script_(std::move(script)),
      nv12_(static_cast<std::size_t>(width) * height * 3 / 2, 16) {}

// calls_ starts at 0 for each session. The budget is only passed on, so the call doesn't wait
// unless the script does.
int ScriptedSession::CaptureFrame(int budgetMs, bool showCursor, std::string* error) {
  const ScriptedCapture answer = script_(displayId_, calls_++, budgetMs);
  if (answer.result == kCaptureError && error != nullptr) *error = answer.error;
  return answer.result;
}

namespace {

class ScriptedEncoder final : public VideoEncoder {
 public:
  explicit ScriptedEncoder(ScriptedCaptureWorld& world) : world_(world) {}
  bool EncodeTexture(ID3D11Texture2D* texture, std::uint32_t rtpTimestamp, bool keyframe,
                     const EncodedFrameCallback& output, std::string* error, bool repeat) override {
    platform::TextureBytes bytes;
    // -1 marks a texture whose bytes couldn't be read, as no luma byte can have that value.
    const int luma = platform::TextureBytesOf(texture, bytes) ? bytes.data[0] : -1;
    return Encode(rtpTimestamp, keyframe, output, error, repeat, luma);
  }
  bool EncodeNv12(const std::uint8_t* nv12, std::uint32_t rtpTimestamp, bool keyframe,
                  const EncodedFrameCallback& output, std::string* error, bool repeat) override {
    return Encode(rtpTimestamp, keyframe, output, error, repeat, nv12[0]);
  }
  void SetBitrate(std::int32_t) override {}

 private:
  bool Encode(std::uint32_t rtpTimestamp, bool keyframe, const EncodedFrameCallback& output, std::string* error,
              bool repeat, int firstLuma) {
    // A failing encode returns before it is logged or held, so Encodes() lists accepted inputs
    // only.
    if (world_.encodeFails) {
      *error = "scripted encode failure";
      return false;
    }
    world_.RecordEncode({TestClock::now(), rtpTimestamp, keyframe, repeat, firstLuma});
    // A transform with frame lag hands out the unit of an earlier input, stamped with that input's time.
    held_.push_back({rtpTimestamp, keyframe});
    // With a lag of 2, the first two inputs return true without output and the third emits the
    // unit of the first. At most one unit leaves per call.
    if (static_cast<int>(held_.size()) <= world_.frameLag.load()) return true;
    const HeldInput coded = held_.front();
    held_.erase(held_.begin());
    // Lives on the stack, so a receiver that keeps the bytes has to copy them before the callback
    // returns.
    const std::uint8_t unit[4] = {0, 0, 0, 1};
    output(EncodedVideoFrame{.data = unit, .size = sizeof unit, .keyframe = coded.keyframe, .timestamp = coded.rtpTimestamp});
    return true;
  }
  struct HeldInput {
    std::uint32_t rtpTimestamp;
    bool keyframe;
  };
  ScriptedCaptureWorld& world_;
  std::vector<HeldInput> held_;
};

}  // namespace

// Both ways of getting an encoder end in Open, so encoderOpens_ counts them together, failed
// attempts included.
class ScriptedCaptureWorld::Factory final : public VideoEncoderFactory {
 public:
  explicit Factory(ScriptedCaptureWorld& world) : world_(world) {}
  std::unique_ptr<VideoEncoder> SelectEncoder(ID3D11Texture2D*, std::uint32_t, const EncoderOpenRequest& request,
                                              std::string* chosenName, std::string* error) override {
    return Open(chosenName, error);
  }
  std::unique_ptr<VideoEncoder> CreateSoftwareEncoderFallback(int, int, const EncoderOpenRequest& request,
                                                              std::string* chosenName, std::string* error) override {
    return Open(chosenName, error);
  }

 private:
  std::unique_ptr<VideoEncoder> Open(std::string* chosenName, std::string* error) {
    ++world_.encoderOpens_;
    if (world_.encoderOpenFails) {
      *error = "All encoders failed on this output";
      return nullptr;
    }
    *chosenName = "scripted_encoder";
    return std::make_unique<ScriptedEncoder>(world_);
  }
  ScriptedCaptureWorld& world_;
};

// Factory's constructor only stores the reference, which matters because the members after
// factory_ aren't constructed yet.
ScriptedCaptureWorld::ScriptedCaptureWorld(CaptureScript script)
    : script_(std::move(script)), factory_(std::make_shared<Factory>(*this)) {}

CapturePipelineEnvironment ScriptedCaptureWorld::Environment() {
  CapturePipelineEnvironment environment;
  environment.encoders = factory_;
  environment.openSession = [this](const DisplayInfo& display, std::string* error, int width,
                                   int height) -> std::unique_ptr<CaptureSource> {
    // Runs before the lock is taken, so a test that blocks here can still call Opens() and
    // Encodes(); the logged time is the one after the block.
    if (beforeOpen) beforeOpen(display.id);
    {
      std::lock_guard lock(mutex_);
      opens_.emplace_back(display.id, TestClock::now());
    }
    // Checked after logging, so refused opens appear in Opens() too.
    if (openFails) {
      *error = "scripted open failure";
      return nullptr;
    }
    return std::make_unique<ScriptedSession>(display.id, width, height, script_);
  };
  environment.enumerateDisplays = [] { return std::vector<DisplayInfo>{}; };
  return environment;
}

std::vector<std::pair<std::string, TestClock::time_point>> ScriptedCaptureWorld::Opens() {
  std::lock_guard lock(mutex_);
  return opens_;
}

// Returns a copy, so a test can walk the records while an encoder adds more.
std::vector<EncodedRecord> ScriptedCaptureWorld::Encodes() {
  std::lock_guard lock(mutex_);
  return encodes_;
}

void ScriptedCaptureWorld::RecordEncode(const EncodedRecord& record) {
  std::lock_guard lock(mutex_);
  encodes_.push_back(record);
}

DisplayInfo ScriptedDisplay(const std::string& id, int width, int height, int left) {
  DisplayInfo display;
  display.id = id;
  display.desktopRect = RECT{left, 0, left + width, height};
  return display;
}

}  // namespace brindle::test
