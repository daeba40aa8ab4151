// What the input injector asks of the system: insert input records, read the virtual desktop's
// rectangle, attach the calling thread to the input desktop. The product uses the real calls;
// tests put in a fake that records the INPUT arrays as the injector built them.
#pragma once

#include <functional>

#include "platform/windows.h"

namespace brindle {

// SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN.
struct VirtualScreen {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct InputSystem {
  std::function<UINT(UINT count, INPUT* inputs)> sendInput;
  std::function<VirtualScreen()> virtualScreen;
  std::function<void()> attachToInputDesktop;
};

}  // namespace brindle
