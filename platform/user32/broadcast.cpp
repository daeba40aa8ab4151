/*
 * Sends a message to one window and waits up to the timeout for its answer, or, for
 * HWND_BROADCAST, records the message and posts it without waiting.
 */
#include "platform/user32/winuser_broadcast.h"

#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/sent_messages.h"
#include "platform/user32/ui_records.h"
#include "platform/user32/winuser_window_input.h"

using namespace brindle::platform;

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                            DWORD_PTR* lpdwResult) {
  if (hWnd != HWND_BROADCAST) {
    LRESULT result = 0;
    switch (SendToWindow(hWnd, Msg, wParam, lParam, uTimeout, result)) {
      case SendOutcome::kAnswered:
        if (lpdwResult != nullptr) *lpdwResult = static_cast<DWORD_PTR>(result);
        return 1;
      case SendOutcome::kTimedOut:
        SetLastError(ERROR_TIMEOUT);
        return 0;
      case SendOutcome::kThreadEnded:
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
  }
  std::string text;
  // For other messages lParam may be a plain number, so it is read as a string for
  // WM_SETTINGCHANGE alone.
  if (Msg == WM_SETTINGCHANGE && lParam != 0) text = Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam));
  AppendUiRecord("SendMessageTimeoutW", {std::to_string(Msg), text});
  // The string lParam lives only for this call: nothing that outlives it may keep the pointer,
  // so windows are posted the message without it.
  PostMessageW(HWND_BROADCAST, Msg, wParam, Msg == WM_SETTINGCHANGE ? 0 : lParam);
  // Posting brings back no answer, so a broadcast reports success with a result of 0.
  if (lpdwResult != nullptr) *lpdwResult = 0;
  return 1;
}
