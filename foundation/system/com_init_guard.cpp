#include "foundation/system/com_init_guard.h"

#include <utility>

#include "platform/combase/combaseapi.h"
#include "platform/windows.h"

namespace brindle {

ComInitGuard::ComInitGuard(ComInitGuard&& other) noexcept
    : initialized(std::exchange(other.initialized, false)), ready(std::exchange(other.ready, false)) {}

ComInitGuard::~ComInitGuard() {
  if (initialized) CoUninitialize();
}

ComInitGuard InitComSta() {
  ComInitGuard guard;
  guard.initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  guard.ready = guard.initialized;
  return guard;
}

ComInitGuard InitComMta() {
  ComInitGuard guard;
  const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  guard.initialized = result == S_OK || result == S_FALSE;
  guard.ready = guard.initialized || result == RPC_E_CHANGED_MODE;
  return guard;
}

}  // namespace brindle
