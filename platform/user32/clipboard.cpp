// The Windows-facing clipboard: one opener at a time, the block the clipboard owns, and the text
// handed to the X selection.
#include <atomic>
#include <mutex>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/clipboard_test_hooks.h"
#include "platform/user32/clipboard_x11.h"
#include "platform/user32/winuser_clipboard.h"

namespace brindle::platform {
namespace {

std::atomic<bool> busyForTest{false};

struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  HWND opener = nullptr;
  HGLOBAL owned = nullptr;  // the block of the last SetClipboardData
};

ClipboardState& State() {
  static auto* state = new ClipboardState();  // lives with the process
  return *state;
}

}  // namespace

void SetClipboardBusyForTest(bool busy) { busyForTest = busy; }

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL OpenClipboard(HWND hWndNewOwner) {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (busyForTest || state.open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.open = true;
  state.opener = hWndNewOwner;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (!state.open) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  if (state.owned != nullptr) GlobalFree(state.owned);
  state.owned = nullptr;
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (!state.open || state.opener == nullptr) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  const SIZE_T size = GlobalSize(hMem);
  const auto* text = static_cast<const char16_t*>(GlobalLock(hMem));
  if (uFormat != CF_UNICODETEXT || text == nullptr) {
    if (text != nullptr) GlobalUnlock(hMem);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wide(text, size / sizeof(char16_t));
  GlobalUnlock(hMem);
  wide.resize(wide.find(u'\0') == std::u16string::npos ? wide.size() : wide.find(u'\0'));
  if (!OwnXClipboard(static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(state.opener)), Utf16ToUtf8(wide))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (state.owned != nullptr && state.owned != hMem) GlobalFree(state.owned);
  state.owned = hMem;
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (!state.open || uFormat != CF_UNICODETEXT) return nullptr;
  return state.owned;
}

BOOL CloseClipboard() {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (!state.open) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  state.open = false;
  state.opener = nullptr;
  return TRUE;
}
