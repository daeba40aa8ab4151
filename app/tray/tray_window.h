// The tray's hidden window of class "BrindleHost": the notification icon and its menu.
#pragma once

#include <string>

#include "app/tray/tray_state.h"
#include "platform/windows.h"

namespace brindle {

LRESULT TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The update item's text for the status, empty for no item.
std::u16string TrayUpdateMenuLabel(const std::string& language, const TrayUpdateStatus& status);
// Copies the tip into the icon record's 128-character field.
void SetTrayTooltip(NOTIFYICONDATAW& icon, const std::u16string& tip);
// The icon record of the tray window (uID 1, WM_APP+1, icon 101, tip "Brindle").
NOTIFYICONDATAW TrayIconRecord(HINSTANCE instance, HWND window);
// Remembers the registered number of "TaskbarCreated" (0 when it could not be registered) and
// the icon record the window re-adds when Explorer restarts.
void SetTrayTaskbarCreatedMessage(UINT message);
void SetTrayIcon(const NOTIFYICONDATAW& icon);

}  // namespace brindle
