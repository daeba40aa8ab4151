// UI Automation for the panel window: the window is a fragment root and each visible control an
// element. Activations are posted back to the window (kAutomationInvokeMessage), so they run on
// the UI thread like a click. Everything here runs on the UI thread.
#pragma once

#include "platform/base/windef.h"

namespace brindle {

// The WM_GETOBJECT answer of the panel window.
LRESULT OnPanelGetObject(HWND window, WPARAM wParam, LPARAM lParam);
// At WM_DESTROY: the root stops answering and is released.
void DisconnectPanelAutomation(HWND window);

}  // namespace brindle
