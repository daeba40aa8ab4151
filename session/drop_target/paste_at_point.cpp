// A paste into the application at the drop point: a click that focuses it, then Ctrl+V.
#include <algorithm>
#include <cmath>

#include "foundation/input_desktop.h"
#include "session/drop_target/drop_target.h"

namespace brindle {
namespace {

// The click must reach and focus the target before the keys arrive.
constexpr DWORD kFocusDelayMs = 45;

INPUT MouseInput(LONG dx, LONG dy, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  return input;
}

INPUT KeyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// The absolute coordinate (0..65535 across the virtual screen) of a pixel.
LONG AbsoluteCoordinate(LONG pixel, int originMetric, int sizeMetric) {
  const double span = std::max(1, GetSystemMetrics(sizeMetric) - 1);
  return static_cast<LONG>(std::round((pixel - GetSystemMetrics(originMetric)) * 65535.0 / span));
}

}  // namespace

bool PasteAtPoint(double x, double y, const RECT& rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
  AttachToInputDesktop();
  const POINT pixel = DisplayPointToPixel(x, y, rect);
  const LONG ax = AbsoluteCoordinate(pixel.x, SM_XVIRTUALSCREEN, SM_CXVIRTUALSCREEN);
  const LONG ay = AbsoluteCoordinate(pixel.y, SM_YVIRTUALSCREEN, SM_CYVIRTUALSCREEN);
  INPUT click[3] = {MouseInput(ax, ay, MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE),
                    MouseInput(0, 0, MOUSEEVENTF_LEFTDOWN), MouseInput(0, 0, MOUSEEVENTF_LEFTUP)};
  if (SendInput(3, click, sizeof(INPUT)) < 3) return false;
  Sleep(kFocusDelayMs);
  constexpr WORD kV = 0x56;
  INPUT keys[4] = {KeyInput(VK_CONTROL, false), KeyInput(kV, false), KeyInput(kV, true), KeyInput(VK_CONTROL, true)};
  return SendInput(4, keys, sizeof(INPUT)) == 4;
}

}  // namespace brindle
