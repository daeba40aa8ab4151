#include "session/clipboard/clipboard_access.h"

#include "session/clipboard/clipboard_limits.h"

namespace brindle {

bool OpenClipboardRetry(HWND owner) {
  for (int attempt = 0; attempt < kOpenClipboardAttempts; ++attempt) {
    if (OpenClipboard(owner)) return true;
    if (attempt + 1 < kOpenClipboardAttempts) Sleep(kOpenClipboardRetryMs);
  }
  return false;
}

bool OpenAndEmptyClipboard(const ClipboardOwnerWindow& owner, std::string& error) {
  if (owner.get() == nullptr || !OpenClipboardRetry(owner.get())) {
    error = "Windows clipboard is busy.";
    return false;
  }
  if (!EmptyClipboard()) {
    CloseClipboard();
    error = "Failed to empty clipboard.";
    return false;
  }
  return true;
}

ClipboardOwnerWindow::ClipboardOwnerWindow()
    : window_(CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}

ClipboardOwnerWindow::~ClipboardOwnerWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

}  // namespace brindle
