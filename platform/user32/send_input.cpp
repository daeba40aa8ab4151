#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/send_input_backend.h"
#include "platform/user32/virtual_key_scan_codes.h"
#include "platform/user32/winuser_input.h"
#include "platform/user32/winuser_input_codes.h"

using namespace brindle::platform;

namespace {

constexpr int kWheelClick = 120;  // WHEEL_DELTA: one notch
constexpr int kXButtonWheelUp = 4, kXButtonWheelDown = 5, kXButtonWheelLeft = 6, kXButtonWheelRight = 7;
constexpr int kXButtonBack = 8, kXButtonForward = 9;

// What SendInput keeps between calls: the wheel's part of a notch per display and axis, and a
// high surrogate waiting for its low half.
struct InputState {
  std::mutex mutex;
  std::map<std::string, int> verticalRest;
  std::map<std::string, int> horizontalRest;
  char16_t pendingHighSurrogate = 0;
};

InputState& State() {
  static InputState state;
  return state;
}

XInputEvent Button(int button, bool down) {
  XInputEvent event;
  event.kind = XInputEvent::Kind::kButton;
  event.button = button;
  event.down = down;
  return event;
}

void Click(std::vector<XInputEvent>& events, int button) {
  events.push_back(Button(button, true));
  events.push_back(Button(button, false));
}

// Adds a wheel delta to the rest of its axis (a rest of the other sign is dropped) and sends the
// whole notches it makes.
void Wheel(int& rest, int delta, int positiveButton, int negativeButton, std::vector<XInputEvent>& events) {
  if ((rest > 0 && delta < 0) || (rest < 0 && delta > 0)) rest = 0;
  rest += delta;
  while (rest >= kWheelClick) {
    Click(events, positiveButton);
    rest -= kWheelClick;
  }
  while (rest <= -kWheelClick) {
    Click(events, negativeButton);
    rest += kWheelClick;
  }
}

// The order in which Windows acts on one MOUSEINPUT's flags: move, buttons, wheel.
void TranslateMouse(const MOUSEINPUT& mouse, const std::string& display, InputState& state,
                    std::vector<XInputEvent>& events) {
  if (mouse.dwFlags & MOUSEEVENTF_MOVE) {
    XInputEvent move;
    move.kind = (mouse.dwFlags & MOUSEEVENTF_ABSOLUTE) ? XInputEvent::Kind::kAbsoluteMotion
                                                        : XInputEvent::Kind::kRelativeMotion;
    move.x = mouse.dx;
    move.y = mouse.dy;
    events.push_back(move);
  }
  struct ButtonFlag {
    DWORD flag;
    int button;
    bool down;
  };
  constexpr ButtonFlag kButtonFlags[] = {
      {MOUSEEVENTF_LEFTDOWN, 1, true},   {MOUSEEVENTF_LEFTUP, 1, false},   {MOUSEEVENTF_RIGHTDOWN, 3, true},
      {MOUSEEVENTF_RIGHTUP, 3, false},   {MOUSEEVENTF_MIDDLEDOWN, 2, true}, {MOUSEEVENTF_MIDDLEUP, 2, false},
  };
  for (const ButtonFlag& entry : kButtonFlags) {
    if (mouse.dwFlags & entry.flag) events.push_back(Button(entry.button, entry.down));
  }
  for (const DWORD flag : {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP}) {
    if ((mouse.dwFlags & flag) == 0) continue;
    if (mouse.mouseData & XBUTTON1) events.push_back(Button(kXButtonBack, flag == MOUSEEVENTF_XDOWN));
    if (mouse.mouseData & XBUTTON2) events.push_back(Button(kXButtonForward, flag == MOUSEEVENTF_XDOWN));
  }
  const int delta = static_cast<int>(static_cast<LONG>(mouse.mouseData));
  if (mouse.dwFlags & MOUSEEVENTF_WHEEL) {
    Wheel(state.verticalRest[display], delta, kXButtonWheelUp, kXButtonWheelDown, events);
  }
  if (mouse.dwFlags & MOUSEEVENTF_HWHEEL) {
    Wheel(state.horizontalRest[display], delta, kXButtonWheelRight, kXButtonWheelLeft, events);
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A Unicode key down types its character (the up has nothing left to do). The halves of a pair
// make one character; a lone half types nothing.
void TranslateUnicode(const KEYBDINPUT& key, InputState& state, std::vector<XInputEvent>& events) {
  if (key.dwFlags & KEYEVENTF_KEYUP) return;
  const auto unit = static_cast<char16_t>(key.wScan);
  const char16_t high = state.pendingHighSurrogate;
  state.pendingHighSurrogate = 0;
  XInputEvent typed;
  typed.kind = XInputEvent::Kind::kCodePoint;
  if (IsHighSurrogate(unit)) {
    state.pendingHighSurrogate = unit;
    return;
  }
  if (IsLowSurrogate(unit)) {
    if (high == 0) return;
    typed.codePoint = 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
  } else {
    typed.codePoint = unit;
  }
  events.push_back(typed);
}

// False for a record this build cannot insert.
bool Translate(const INPUT& input, const std::string& display, InputState& state, std::vector<XInputEvent>& events) {
  if (input.type == INPUT_MOUSE) {
    TranslateMouse(input.mi, display, state, events);
    return true;
  }
  if (input.type != INPUT_KEYBOARD) return false;
  const KEYBDINPUT& key = input.ki;
  if (key.dwFlags & KEYEVENTF_UNICODE) {
    TranslateUnicode(key, state, events);
    return true;
  }
  XInputEvent event;
  event.down = (key.dwFlags & KEYEVENTF_KEYUP) == 0;
  if (key.dwFlags & KEYEVENTF_SCANCODE) {
    event.kind = XInputEvent::Kind::kScanKey;
    event.scanCode = static_cast<std::uint8_t>((key.wScan & 0x7F) | ((key.dwFlags & KEYEVENTF_EXTENDEDKEY) ? 0x80 : 0));
  } else if (key.wVk == VK_PAUSE) {
    event.kind = XInputEvent::Kind::kPauseKey;
  } else if (const auto scanCode = ScanCodeForVirtualKey(key.wVk)) {
    event.kind = XInputEvent::Kind::kScanKey;
    event.scanCode = *scanCode;
  } else {
    return false;  // other virtual keys are not offered
  }
  events.push_back(event);
  return true;
}

}  // namespace

UINT SendInput(UINT cInputs, LPINPUT pInputs, int cbSize) {
  if (cbSize != static_cast<int>(sizeof(INPUT)) || (cInputs > 0 && pInputs == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Input from a thread off the input desktop is blocked; Windows reports no error for it.
  if (!ThreadOnInputDesktop()) return 0;
  const std::string display = DesktopDisplayName(InputDesktopName());
  InputState& state = State();
  std::lock_guard lock(state.mutex);
  std::vector<XInputEvent> events;
  UINT accepted = 0;
  for (; accepted < cInputs; ++accepted) {
    if (!Translate(pInputs[accepted], display, state, events)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      break;
    }
  }
  if (accepted == 0) return 0;
  if (!InjectXInput(display, events)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return accepted;
}
