/*
 * Stateless helpers over the DWM and window calls. The results of the frame attributes are
 * ignored, so where Windows doesn't support one, the popup just keeps its default look.
 */
#include "panel/popups/popup_window.h"

#include <algorithm>

#include "platform/dwmapi/dwmapi.h"

namespace brindle {

void ApplyPopupFrame(HWND window, bool dark) {
  const BOOL darkFrame = dark ? TRUE : FALSE;
  const DWORD corner = DWMWCP_ROUND;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &darkFrame, sizeof darkFrame);
  DwmSetWindowAttribute(window, DWMWA_WINDOW_CORNER_PREFERENCE, &corner, sizeof corner);
}

void MoveToSuggestedRect(HWND window, LPARAM lParam) {
  if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER);
  }
}

std::u16string WindowTextOf(HWND window) {
  std::u16string text(static_cast<std::size_t>(std::max(0, GetWindowTextLengthW(window))), u'\0');
  // The length excludes the terminator while the count passed here includes it. The extra null
  // lands on the string's own terminator, so even an empty text fits.
  GetWindowTextW(window, text.data(), static_cast<int>(text.size()) + 1);
  return text;
}

}  // namespace brindle
