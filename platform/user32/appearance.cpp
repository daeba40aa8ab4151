/*
 * Answers colour and SystemParametersInfoW queries from a text file in the machine model's user32
 * folder, with built-in colours for indexes the file does not set. Colour and high-contrast
 * queries parse the file afresh, so no parsed state is shared between calls. The work area prefers
 * the area XNetWorkArea reports; without one, the file's inset is taken off the primary monitor.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/window_state.h"
#include "platform/user32/winuser_appearance.h"

namespace {

struct Appearance {
  bool highContrast = false;
  // Keyed by COLOR_ index; the values are already in 0x00BBGGRR order.
  std::map<int, DWORD> colors;
  RECT workAreaInset{};  // what a taskbar takes from each side of the primary monitor
};

// Read on every call: a test changes the file between two theme loads.
Appearance ReadAppearance() {
  Appearance appearance;
  std::ifstream file(brindle::platform::MachineFolder("user32") + "/appearance");
  std::string line;
  // A missing file ends the loop at once and leaves the defaults. Unknown keys are passed over,
  // and a later valid line replaces an earlier one.
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "high-contrast") {
      int on = 0;
      words >> on;
      appearance.highContrast = on != 0;
    } else if (key == "work-area-inset") {
      RECT inset{};
      if (words >> inset.left >> inset.top >> inset.right >> inset.bottom) appearance.workAreaInset = inset;
    } else if (key == "color") {
      int index = -1;
      std::string rgb;
      words >> index >> rgb;
      if (index < 0 || rgb.size() != 6) continue;
      char* end = nullptr;
      const unsigned long value = std::strtoul(rgb.c_str(), &end, 16);
      // strtoul stops at the first character it cannot read: "12G456" leaves end on the G, and the
      // line is dropped.
      if (*end != 0) continue;
      // The file writes RRGGBB, so red and blue change places: "0078D7" is stored as 0xD77800.
      appearance.colors[index] = ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16);
    }
  }
  return appearance;
}

// Windows 10's default colours, 0x00BBGGRR.
DWORD DefaultColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_HIGHLIGHT: return 0xD77800;
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    case COLOR_BTNFACE: return 0xF0F0F0;
    case COLOR_GRAYTEXT: return 0x6D6D6D;
    case COLOR_BTNTEXT: return 0x000000;
    case COLOR_HOTLIGHT: return 0xCC6600;
    default: return 0;
  }
}

// Without a window manager's _NET_WORKAREA: the primary monitor less the model's inset.
std::optional<RECT> WorkArea() {
  if (auto area = brindle::platform::XNetWorkArea()) return area;
  const brindle::platform::DisplayTopology topology = brindle::platform::CurrentDisplayTopology();
  if (topology.monitors.empty()) return std::nullopt;
  // The first monitor stands in when none is marked primary.
  RECT area = topology.monitors.front().rect;
  for (const auto& monitor : topology.monitors) {
    if (monitor.primary) area = monitor.rect;
  }
  const RECT inset = ReadAppearance().workAreaInset;
  area.left += inset.left;
  area.top += inset.top;
  // Insets wider than the monitor give an empty rectangle, not an inverted one: 600 from each side
  // of 0..1000 gives left 600 and right 600.
  area.right = std::max(area.left, area.right - inset.right);
  area.bottom = std::max(area.top, area.bottom - inset.bottom);
  return area;
}

}  // namespace

DWORD GetSysColor(int nIndex) {
  if (nIndex < 0 || nIndex > 30) return 0;
  const Appearance appearance = ReadAppearance();
  const auto it = appearance.colors.find(nIndex);
  // Presence in the map decides, not the value, so a file can set a colour to black.
  return it != appearance.colors.end() ? it->second : DefaultColor(nIndex);
}

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  if (uiAction == SPI_GETWORKAREA && pvParam != nullptr) {
    const auto area = WorkArea();
    if (!area) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *static_cast<RECT*>(pvParam) = *area;
    return TRUE;
  }
  if (uiAction != SPI_GETHIGHCONTRAST || pvParam == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* contrast = static_cast<HIGHCONTRASTW*>(pvParam);
  // The caller must fill in cbSize beforehand; uiParam may be 0 or the same size.
  if (contrast->cbSize != sizeof(HIGHCONTRASTW) || (uiParam != 0 && uiParam != sizeof(HIGHCONTRASTW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  contrast->dwFlags = ReadAppearance().highContrast ? HCF_HIGHCONTRASTON : 0;
  contrast->lpszDefaultScheme = nullptr;
  return TRUE;
}
