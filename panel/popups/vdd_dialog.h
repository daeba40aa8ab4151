// The virtual-display dialog "Brindle.VddDialog": a tool window centred on the panel that explains
// the virtual display component and installs it (download, checks, the administrator's approval)
// on a worker thread, showing each phase on its status line.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

constexpr char16_t kVddDialogClass[] = u"Brindle.VddDialog";

// Opens the dialog, or brings the open one to the foreground.
void ShowVddDialog();
// Closes the dialog when it is open and no installation runs.
void CloseVddDialog();
// The dialog window; null while it is closed.
HWND VddDialogWindow();
LRESULT VddDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The panel's answers to the installation's messages: the status line of a phase, and the dialog
// back to its idle look (buttons shown and enabled, no status) after a failed installation.
void SetVddDialogStatus(const std::u16string& text);
void RestoreVddDialog();

}  // namespace brindle
