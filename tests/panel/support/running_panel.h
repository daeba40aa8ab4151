// The panel that a test runs with RunPanel on a UI thread of its own: its end, with what the next
// test must not inherit, and the screen points its controls are clicked at.
#pragma once

#include <thread>

#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/window/panel_window.h"
#include "platform/kernel32/test_clock.h"
#include "platform/windows.h"

namespace brindle::test {

// Ends the panel on `ui` (WM_CLOSE to its window) when it runs, then resets the panel's state, its
// control table and the test clock.
inline void EndRunningPanel(std::thread& ui) {
  if (ui.joinable()) {
    if (const HWND window = FindWindowW(kPanelWindowClass, nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
    ui.join();
  }
  Panel() = PanelState{};
  ResizePanelControls(0);
  platform::ResetTestClock();
}

// The screen point at the centre of a control of the panel window.
inline POINT ControlScreenCentre(HWND window, int id) {
  const RECT rect = GetPanelControl(id).rect;
  POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ClientToScreen(window, &point);
  return point;
}

}  // namespace brindle::test
