// Waits for the next event of an asynchronous transform for a bounded time: a transform that
// stops posting events must not hang the capture worker (and with it the pipeline's stop).
#pragma once

#include <cstdint>

#include "platform/mfplat/mfobjects.h"
#include "platform/wrl/client.h"

namespace brindle {

class EventCallback;

class MfEventWaiter {
 public:
  MfEventWaiter();
  ~MfEventWaiter();
  MfEventWaiter(const MfEventWaiter&) = delete;
  MfEventWaiter& operator=(const MfEventWaiter&) = delete;

  // The next event, or HRESULT_FROM_WIN32(ERROR_TIMEOUT) when none came within `timeoutMs`. A
  // request that timed out stays pending, and the next wait takes its event.
  HRESULT Wait(IMFMediaEventGenerator* generator, std::uint32_t timeoutMs,
               Microsoft::WRL::ComPtr<IMFMediaEvent>* event);

 private:
  Microsoft::WRL::ComPtr<EventCallback> callback_;
  bool requested_ = false;
};

}  // namespace brindle
