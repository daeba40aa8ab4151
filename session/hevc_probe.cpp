/*
 * Runs the H.265 encoder probe so that one at most is in flight per object: a caller that finds
 * none running probes, and the others wait for its result.
 */
#include "session/hevc_probe.h"

#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "session/session_seams.h"

namespace brindle {

void HevcProbe::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EncodingWorks();
    if (SUCCEEDED(com)) CoUninitialize();
  });
}

bool HevcProbe::EncodingWorks() {
  if (works_.load()) return true;
  std::unique_lock lock(mutex_);
  if (probing_) {
    const std::uint64_t seen = generation_;
    // Waits on the generation rather than on probing_, since another probe may have begun before
    // this thread wakes.
    probed_.wait(lock, [&] { return generation_ != seen; });
    return lastResult_;
  }
  probing_ = true;
  lock.unlock();
  const bool works = RunHevcEncoderProbe();
  lock.lock();
  if (works) works_ = true;
  lastResult_ = works;
  probing_ = false;
  ++generation_;
  probed_.notify_all();
  return works;
}

void HevcProbe::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace brindle
