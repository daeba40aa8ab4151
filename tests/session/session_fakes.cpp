#include "tests/session/session_fakes.h"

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

}  // namespace

SessionFakes::SessionFakes() {
  SessionSeams& seams = GetSessionSeams();
  seams.makeCapturePipeline = [this](const PipelineRequest& request) -> std::unique_ptr<CapturePipeline> {
    if (!makePipelines) return nullptr;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    Record("pipeline");
    return std::make_unique<FakePipeline>(*this);
  };
  seams.input = [this](const InputCall& call) {
    switch (call.kind) {
      case InputCall::Kind::kJson: Record("input json"); break;
      case InputCall::Kind::kBinary: Record("input binary"); break;
      case InputCall::Kind::kReleaseAll: Record("release all"); break;
      case InputCall::Kind::kSetDisplayRect: Record("display rect " + std::to_string(call.rect.left)); break;
    }
  };
  seams.probeHevcEncoderSupport = [this] { return hevcWorks.load(); };
  seams.peerViewing = [this](const std::string&, bool) { return peerViewing.load(); };
  seams.tickMs = [this] { return tickMs.load(); };
  seams.steadyNow = [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(steadyOffsetMs.load()); };
}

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
