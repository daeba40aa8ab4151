/*
 * The constructor replaces entries of the global session seams with lambdas that capture this
 * object, so code that asks a seam gets a fake object or the value of a settable member. The fakes
 * keep a reference to their SessionFakes and report through Record() even from their destructors,
 * so it has to outlive them. One mutex guards both the log and the requests, and the getters
 * return copies taken under it.
 */
#include "tests/session/session_fakes.h"

#include <cstdio>

namespace brindle::test {
namespace {

class FakePipeline final : public CapturePipeline {
 public:
  explicit FakePipeline(SessionFakes& fakes) : fakes_(fakes) {}
  ~FakePipeline() override { fakes_.Record("pipeline destroyed"); }
  void SetBitrate(std::int32_t bitsPerSecond) override { fakes_.Record("bitrate " + std::to_string(bitsPerSecond)); }
  bool RequestDisplaySwitch(const DisplayInfo& display) override {
    fakes_.Record("switch " + display.id);
    return fakes_.switchSucceeds;
  }

 private:
  SessionFakes& fakes_;
};

class FakeAudio final : public AudioSource {
 public:
  explicit FakeAudio(SessionFakes& fakes) : fakes_(fakes) { fakes_.Record("audio start"); }
  ~FakeAudio() override { fakes_.Record("audio stop"); }
  bool running() const override { return fakes_.audioRunning; }

 private:
  SessionFakes& fakes_;
};

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

std::string Describe(const INPUT& input) {
  if (input.type == INPUT_KEYBOARD) {
    const KEYBDINPUT& key = input.ki;
    // An extended key gets bit 0x80 on top of its scan code: 0x1d with KEYEVENTF_EXTENDEDKEY is
    // logged as "key 9d down".
    const unsigned code = key.wScan | ((key.dwFlags & KEYEVENTF_EXTENDEDKEY) ? 0x80u : 0u);
    return "key " + Hex(code) + ((key.dwFlags & KEYEVENTF_KEYUP) ? " up" : " down");
  }
  const MOUSEINPUT& mouse = input.mi;
  return "mouse " + Hex(mouse.dwFlags) + " " + std::to_string(mouse.dx) + " " + std::to_string(mouse.dy);
}

}  // namespace

SessionFakes::SessionFakes() {
  SessionSeams& seams = GetSessionSeams();
  seams.makeCapturePipeline = [this](const PipelineRequest& request) -> std::unique_ptr<CapturePipeline> {
    // A refused pipeline leaves neither a request nor an event.
    if (!makePipelines) return nullptr;
    {
      // The inner block drops the lock before Record() takes the same non-recursive mutex; one
      // lock over both would deadlock.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    Record("pipeline");
    return std::make_unique<FakePipeline>(*this);
  };
  seams.startAudio = [this](AudioSink sink) -> std::unique_ptr<AudioSource> {
    // Stored first, so the sink is in place when FakeAudio's constructor logs "audio start".
    audioSink = std::move(sink);
    return std::make_unique<FakeAudio>(*this);
  };
  seams.input = InputSystem{
      .sendInput =
          [this](UINT count, INPUT* inputs) {
            for (UINT i = 0; i < count; ++i) Record(Describe(inputs[i]));
            // SendInput returns the number of records it inserted, so returning count reports full
            // success.
            return count;
          },
      .virtualScreen = [] { return VirtualScreen{0, 0, 3200, 1080}; },
      .attachToInputDesktop = [] {},
  };
  seams.probeHevcEncoderSupport = [this] { return hevcWorks.load(); };
  seams.peerViewing = [this](const std::string&, bool) { return peerViewing.load(); };
  seams.tickMs = [this] { return tickMs.load(); };
  seams.steadyNow = [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(steadyOffsetMs.load()); };
}

// Resetting the whole table also drops the lambdas a test has put in by itself.
SessionFakes::~SessionFakes() { GetSessionSeams() = SessionSeams{}; }

std::vector<std::string> SessionFakes::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void SessionFakes::Record(const std::string& event) {
  std::lock_guard lock(mutex_);
  log_.push_back(event);
}

std::vector<PipelineRequest> SessionFakes::PipelineRequests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace brindle::test
