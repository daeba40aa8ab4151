/*
 * Fills an InputSystem with captureless lambdas that forward to Win32, so the returned value
 * carries no state.
 */
#include "session/input/windows_input_system.h"

#include "foundation/input_desktop.h"

namespace brindle {

InputSystem WindowsInputSystem() {
  return InputSystem{
      .sendInput = [](UINT count, INPUT* inputs) { return SendInput(count, inputs, sizeof(INPUT)); },
      .virtualScreen =
          [] {
            // The origin can be negative when a monitor lies left of or above the primary.
            return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                 GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
          },
      .attachToInputDesktop = [] { AttachToInputDesktop(); },
  };
}

}  // namespace brindle
