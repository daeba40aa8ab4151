// The setup window (class "Brindle.SetupWindow"): a borderless window drawn with Direct2D that
// offers the install or the uninstall, shows progress while the setup worker runs, and ends with
// the outcome. UI thread only.
#pragma once

#include "platform/windows.h"

namespace brindle {

inline constexpr char16_t kSetupWindowClass[] = u"Brindle.SetupWindow";

LRESULT SetupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The main button in the ready state: busy, and the worker started on a thread of its own.
void StartSetupOperation(HWND window);

// Registers the class, shows the window and runs its message loop: 0 once the window existed
// and its loop ended, 1 when it cannot be created. The setup entry's window runner.
int ShowSetupWindow(HINSTANCE instance, int showCommand);

}  // namespace brindle
