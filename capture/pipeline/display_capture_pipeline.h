// The capture-and-encode engine of one remote session: a supervisor thread for the pipeline's
// life, and per attempt one worker thread attached to the input desktop that captures, converts
// and encodes the display at the session's frame rate until stopped or out of attempts.
#pragma once

#include <memory>
#include <thread>

#include "capture/pipeline/pipeline_state.h"

namespace brindle {

class DisplayCapturePipeline final : public CapturePipeline {
 public:
  DisplayCapturePipeline(const PipelineRequest& request, CapturePipelineEnvironment environment);
  ~DisplayCapturePipeline() override;
  DisplayCapturePipeline(const DisplayCapturePipeline&) = delete;
  DisplayCapturePipeline& operator=(const DisplayCapturePipeline&) = delete;

  // Stored as at least 300,000 b/s; the worker applies it before its next encode.
  void SetBitrate(std::int32_t bitsPerSecond) override;
  // True only when the worker took this very request in time and opened the display with an
  // encoder. A newer request replaces an older one that was not taken yet.
  bool RequestDisplaySwitch(const DisplayInfo& display) override;
  // Ends the supervisor and waits for it; never calls the pipeline-stopped callback.
  void Stop();

  std::int32_t Bitrate() const { return control_.bitrate.load(); }

 private:
  const CapturePipelineEnvironment environment_;
  const PipelineArguments arguments_;
  PipelineControl control_;
  CaptureSharedState shared_;
  std::jthread supervisor_;
};

}  // namespace brindle
