#include "platform/combase/roapi.h"

#include "platform/base/win_errors.h"

namespace {
thread_local int gInitCount = 0;
thread_local RO_INIT_TYPE gInitType = RO_INIT_MULTITHREADED;
}  // namespace

HRESULT RoInitialize(RO_INIT_TYPE initType) {
  if (gInitCount > 0 && gInitType != initType) return RPC_E_CHANGED_MODE;
  gInitType = initType;
  return gInitCount++ == 0 ? S_OK : S_FALSE;
}

void RoUninitialize() {
  if (gInitCount > 0) --gInitCount;
}
