// Whether this machine can encode H.265, probed once per host process and again after a failure.
// The probe thread, the maintenance thread and offers that want H.265 ask it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace brindle {

class HevcProbe {
 public:
  HevcProbe() = default;
  ~HevcProbe() { Join(); }
  HevcProbe(const HevcProbe&) = delete;
  HevcProbe& operator=(const HevcProbe&) = delete;

  // Starts the probe thread the first time only.
  void Start();
  // True at once after a successful probe. Otherwise probes on the caller's thread; a caller that
  // arrives while a probe runs waits for it and takes its result, so one probe answers everyone
  // waiting, and the next caller after it probes again.
  bool EncodingWorks();
  bool Works() const { return works_.load(); }
  void Join();

 private:
  std::atomic<bool> works_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable probed_;
  bool probing_ = false;
  std::uint64_t generation_ = 0;  // completed probes
  bool lastResult_ = false;
};

}  // namespace brindle
