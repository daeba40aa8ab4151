// EnumWindows and window titles over the X tree, for this process's windows and any other's.
#include <algorithm>

#include "platform/base/utf_conversion.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_window_family.h"
#include "platform/user32/winuser_window_enum.h"

namespace {

std::u16string TitleOf(HWND window) {
  const auto names = brindle::platform::XWindowNamesOf(static_cast<brindle::platform::XWindowId>(
      reinterpret_cast<UINT_PTR>(window)));
  return names ? brindle::platform::Utf8ToUtf16(names->title) : std::u16string();
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (lpEnumFunc == nullptr) return FALSE;
  const std::vector<brindle::platform::XWindowId> windows = brindle::platform::TopLevelXWindows();
  // The stacking order runs bottom first; Windows enumerates from the top.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!lpEnumFunc(reinterpret_cast<HWND>(static_cast<UINT_PTR>(*it)), lParam)) break;
  }
  return TRUE;
}

// This process's windows answer WM_GETTEXT, as on Windows; others are read from the X tree.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (lpString == nullptr || nMaxCount <= 0) return 0;
  if (brindle::platform::IsOwnWindow(hWnd)) {
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
  }
  const std::u16string title = TitleOf(hWnd);
  const int count = std::min(static_cast<int>(title.size()), nMaxCount - 1);
  std::copy_n(title.begin(), count, lpString);
  lpString[count] = u'\0';
  return count;
}

int GetWindowTextLengthW(HWND hWnd) {
  if (brindle::platform::IsOwnWindow(hWnd)) return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
  return static_cast<int>(TitleOf(hWnd).size());
}
