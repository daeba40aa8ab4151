// The setup window's controls: where each sits for the client size, which text it carries and
// whether it is shown and enabled, by mode and state. Lengths are the drawing kit's scaled units
// (ScaleDip: window DPI times the Windows text size), so one unit is one pixel at 96 DPI and 100 %.
#pragma once

#include <array>

#include "platform/windows.h"
#include "setup/window/setup_window_state.h"

namespace brindle {

enum SetupControlId : int {
  kSetupCloseButton = 10,
  kSetupRemoteUnlockToggle = 11,
  kSetupDesktopShortcutToggle = 12,
  kSetupChangeFolderButton = 13,
  kSetupPrivacyLink = 14,
  kSetupMainButton = 15,
  kSetupLanguageButton = 16,
};

struct SetupControlPlacement {
  int id = 0;
  RECT rect{};     // In client pixels.
  int textId = 0;  // UI string id; 0: the control carries no text (a glyph is drawn).
  bool visible = false;
  bool enabled = true;
};

// The placements for a client area of that size, in the order the window creates the controls,
// which is also their Tab order: 10, 16, 11, 12, 13, 14, 15.
std::array<SetupControlPlacement, 7> PlaceSetupControls(int clientWidth, int clientHeight, bool uninstallMode,
                                                        SetupState state);

struct SetupWindowExtent {
  int width = 0;
  int height = 0;
};
// The window's size in pixels: 480 x 330 scaled units.
SetupWindowExtent SetupWindowSize();

// Applies PlaceSetupControls to the window's controls (positions, texts in the current UI
// language, visibility, enabling), then repaints the whole window.
void LayoutSetupControls(HWND window);

}  // namespace brindle
