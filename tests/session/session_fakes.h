// Fakes behind the session's seams: a recording capture pipeline, recorded SendInput records on a
// 3200x1080 virtual screen, a recording sound source, an
// H.265 probe answer and settable clocks. One SessionFakes per test installs them and puts the
// defaults back when it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "session/session_seams.h"

namespace brindle::test {

class SessionFakes {
 public:
  SessionFakes();
  ~SessionFakes();
  SessionFakes(const SessionFakes&) = delete;
  SessionFakes& operator=(const SessionFakes&) = delete;

  // What happened, in order: "pipeline", "bitrate <n>", "switch <id>", "pipeline destroyed",
  // "audio start", "audio stop",
  // and each injected record: "key <scan-code byte in hex> down|up", "mouse <flags in hex> <dx> <dy>".
  std::vector<std::string> Log();
  void Record(const std::string& event);
  std::vector<PipelineRequest> PipelineRequests();

  std::atomic<bool> makePipelines{true};
  std::atomic<bool> switchSucceeds{true};
  std::atomic<bool> hevcWorks{false};
  std::atomic<bool> audioRunning{true};  // what a started sound source answers to running()
  AudioSink audioSink;                   // the sink of the last started sound source
  std::atomic<bool> peerViewing{false};
  std::atomic<std::uint64_t> tickMs{1000000};
  std::atomic<std::int64_t> steadyOffsetMs{0};  // added to the real steady clock

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<PipelineRequest> requests_;
};

}  // namespace brindle::test
