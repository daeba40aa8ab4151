// COM on the calling thread for one scope: uninitialised at the end only when this scope
// initialised it.
#pragma once

namespace brindle {

struct ComInitGuard {
  ComInitGuard() = default;
  ComInitGuard(ComInitGuard&& other) noexcept;
  ComInitGuard& operator=(ComInitGuard&&) = delete;
  ~ComInitGuard();

  bool initialized = false;
  bool ready = false;
};

// Single-threaded apartment without OLE 1.0: initialized (and ready) when CoInitializeEx succeeded.
ComInitGuard InitComSta();
// Multithreaded: S_OK and S_FALSE give initialized and ready; RPC_E_CHANGED_MODE (the thread is
// in another apartment already) gives ready only.
ComInitGuard InitComMta();

}  // namespace brindle
