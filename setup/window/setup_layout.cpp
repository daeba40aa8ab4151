/*
 * Computes a placement for each control from the client size, mode and state, then applies the
 * list to the child windows. The window calls LayoutSetupControls after whatever may change a
 * position, text or visibility: creation, a DPI change, a language choice or a new state.
 */
#include "setup/window/setup_layout.h"

#include "panel/drawing/drawing_resources.h"
#include "setup/window/setup_strings.h"

namespace brindle {
namespace {

RECT Box(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

}  // namespace

std::array<SetupControlPlacement, 7> PlaceSetupControls(int clientWidth, int clientHeight, bool uninstallMode,
                                                        SetupState state) {
  const int w = clientWidth;
  const int h = clientHeight;
  const auto s = [](int n) { return ScaleDip(n); };
  // The toggles and the folder button exist for the user only before an install; the privacy link
  // depends on the mode alone.
  const bool choices = !uninstallMode && state == SetupState::Ready;
  // Right-hand controls are measured from the client's right edge: at scale 1 and a width of 480,
  // the close button spans 436 to 466, leaving a margin of 14.
  return {{
      {kSetupCloseButton, Box(w - s(44), s(14), s(30), s(30)), 0, true, true},
      {kSetupLanguageButton, Box(w - s(80), s(14), s(30), s(30)), 0, true, true},
      {kSetupRemoteUnlockToggle, Box(s(48), s(118), w - s(96), s(28)), 59, choices, true},
      {kSetupDesktopShortcutToggle, Box(s(48), s(154), w - s(96), s(28)), 60, choices, true},
      {kSetupChangeFolderButton, Box(w - s(116), s(206), s(68), s(22)), 61, choices, true},
      {kSetupPrivacyLink, Box(s(28), h - s(58), s(128), s(28)), 62, !uninstallMode, true},
      {kSetupMainButton, Box(w - s(172), h - s(64), s(144), s(38)), MainButtonStringId(uninstallMode, state), true,
       state != SetupState::Busy},
  }};
}

SetupWindowExtent SetupWindowSize() { return {ScaleDip(480), ScaleDip(330)}; }

void LayoutSetupControls(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  for (const SetupControlPlacement& placement :
       PlaceSetupControls(client.right, client.bottom, IsUninstallMode(), SetupWindow().state)) {
    const HWND control = GetDlgItem(window, placement.id);
    if (control == nullptr) continue;
    const RECT& r = placement.rect;
    // Keeping the z-order matters, as Tab follows it among the child windows.
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (placement.textId != 0) SetWindowTextW(control, GetSetupString(placement.textId).c_str());
    ShowWindow(control, placement.visible ? SW_SHOWNA : SW_HIDE);
    EnableWindow(control, placement.enabled ? TRUE : FALSE);
  }
  // The painted header and card also change with state and language, so moving the controls alone
  // would leave old text behind.
  InvalidateRect(window, nullptr, TRUE);
}

}  // namespace brindle
