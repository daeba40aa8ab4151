// The "--panel" window: its entry, its window procedure and the pieces of it that pointer and
// keyboard input run through.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace brindle {

constexpr char16_t kPanelWindowClass[] = u"Brindle.NativePanel";

// Everything after "--panel"; 0 after a normal end or when another instance was activated, 1 when
// the mutex or the window cannot be made.
int RunPanel(HINSTANCE instance, const std::u16string& tail, int showCommand);
LRESULT PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void PanelOnCreate(HWND window);
LRESULT PanelHitTest(HWND window, LPARAM screenPoint);
void PanelOnMouseDown(POINT point);
void PanelOnMouseUp(POINT point);
// Tab (forward) or Shift+Tab (backward) through the focus order.
void MovePanelFocus(bool backward);
// The row tooltip (tool 9001) for the row under the pointer, or none with -1.
void UpdateRowTooltip(int row);

// The start flags of the argument text, first hit wins.
struct PanelStartFlags {
  bool explicitCheck = false;
  bool silentCheck = false;
  bool guide = false;
};
PanelStartFlags ReadPanelStartFlags(const std::u16string& tail);

}  // namespace brindle
