// Opening the clipboard as the host does: a few attempts while another program holds it, and a
// message-only owner window for each write.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// OpenClipboard up to six times, 10 ms apart.
bool OpenClipboardRetry(HWND owner);

class ClipboardOwnerWindow;

// Opens the clipboard for the owner and empties it; false with "Windows clipboard is busy." or
// "Failed to empty clipboard." (the clipboard closed again).
bool OpenAndEmptyClipboard(const ClipboardOwnerWindow& owner, std::string& error);

// A message-only "STATIC" window that owns the clipboard for one write; destroyed with the
// object. Null when it cannot be created.
class ClipboardOwnerWindow {
 public:
  ClipboardOwnerWindow();
  ~ClipboardOwnerWindow();
  ClipboardOwnerWindow(const ClipboardOwnerWindow&) = delete;
  ClipboardOwnerWindow& operator=(const ClipboardOwnerWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace brindle
