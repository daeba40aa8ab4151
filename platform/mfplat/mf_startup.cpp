// MFStartup and MFShutdown: a process-wide reference count; nothing else needs starting here.
#include <atomic>

#include "platform/mfplat/mfapi.h"

namespace {
std::atomic<int> gStartups{0};
}  // namespace

HRESULT MFStartup(ULONG Version, DWORD) {
  if (Version != MF_VERSION) return MF_E_BAD_STARTUP_VERSION;
  ++gStartups;
  return S_OK;
}

// Windows answers S_OK also without a matching MFStartup.
HRESULT MFShutdown() {
  int count = gStartups.load();
  while (count > 0 && !gStartups.compare_exchange_weak(count, count - 1)) {
  }
  return S_OK;
}
