/*
 * Turns key, button, pointer and wheel steps into INPUT records and remembers what is held down.
 * The record handlers lock the injector's mutex, refresh the desktop attachment and then call
 * these steps, whose events leave through SendInputs. SetKey and SetMouseButton keep keysDown and
 * buttonsDown current, and ReleaseAllInput walks both to send the missing ups. The mutex is not
 * recursive, so a step called by a handler must not lock it again.
 */
#include "session/input/input_injector.h"

#include <chrono>
#include <optional>
#include <utility>

#include "session/input/input_injection.h"
#include "session/input/pointer_position.h"
#include "session/input/scan_code_table.h"

namespace brindle {
namespace {

constexpr auto kReattachInterval = std::chrono::milliseconds(500);
constexpr std::uint8_t kPauseScanCode = 0x45;  // without the extended bit; NumLock has it

struct ButtonFlags {
  DWORD down;
  DWORD up;
  DWORD mouseData;
};

// Browser buttons 0 main, 1 auxiliary, 2 secondary, 3 back, 4 forward.
constexpr ButtonFlags kButtons[kBrowserButtons] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
};

// The 256 codes are spread over four 64-bit words: code 157 is word 2, bit 29.
bool KeyHeld(const InputInjector& injector, std::uint8_t code) {
  return (injector.keysDown[code / 64] >> (code % 64)) & 1;
}

void MarkKey(InputInjector& injector, std::uint8_t code, bool held) {
  // The one must be 64 bits wide, as shifting an int by up to 63 would be undefined.
  const std::uint64_t bit = std::uint64_t{1} << (code % 64);
  if (held) {
    injector.keysDown[code / 64] |= bit;
  } else {
    injector.keysDown[code / 64] &= ~bit;
  }
}

}  // namespace

InputInjector::InputInjector(const RECT& rect, InputSystem inputSystem)
    : displayRect(rect), system(std::move(inputSystem)) {}

void InputInjector::SetDisplayRect(const RECT& rect) {
  std::lock_guard lock(mutex);
  displayRect = rect;
}

void ReattachInputDesktop(InputInjector& injector, bool force) {
  thread_local std::optional<std::chrono::steady_clock::time_point> lastAttach;
  const auto now = std::chrono::steady_clock::now();
  // The optional is empty on a thread's first call, which therefore attaches at once. A forced
  // call also restarts the interval.
  if (!force && lastAttach && now - *lastAttach < kReattachInterval) return;
  lastAttach = now;
  injector.system.attachToInputDesktop();
}

void SendInputs(InputInjector& injector, UINT count, INPUT* inputs) {
  // Any nonzero count ends here, even one below the count asked for, because sending the whole
  // array again would repeat the events already inserted.
  if (injector.system.sendInput(count, inputs) != 0) return;
  ReattachInputDesktop(injector, true);
  injector.system.sendInput(count, inputs);
}

void SendMouseInput(InputInjector& injector, DWORD flags, LONG dx, LONG dy, DWORD mouseData) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = mouseData;
  input.mi.dwFlags = flags;
  SendInputs(injector, 1, &input);
}

void SendScanKey(InputInjector& injector, std::uint8_t code, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  if (code == kPauseScanCode) {
    // Pause has no single scan code.
    input.ki.wVk = VK_PAUSE;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  } else {
    // The table packs the extended flag into the code byte, while SendInput wants the two apart.
    // ArrowUp goes out as 0x48 with KEYEVENTF_EXTENDEDKEY, Numpad8 as 0x48 without it.
    input.ki.wScan = code & 0x7F;
    input.ki.dwFlags = KEYEVENTF_SCANCODE | ((code & kExtendedScanBit) ? KEYEVENTF_EXTENDEDKEY : 0) |
                       (up ? KEYEVENTF_KEYUP : 0);
  }
  SendInputs(injector, 1, &input);
}

void SetKey(InputInjector& injector, std::string_view name, bool down) {
  const std::uint8_t code = ScanCodeForCode(name);
  if (code == 0) return;
  if (down) {
    // Every down passes, so the browser's auto-repeat repeats here too.
    SendScanKey(injector, code, false);
    MarkKey(injector, code, true);
    return;
  }
  // After ReleaseAllInput has cleared the state, the browser's own late up ends here instead of
  // being sent a second time.
  if (!KeyHeld(injector, code)) return;
  MarkKey(injector, code, false);
  SendScanKey(injector, code, true);
}

void SetMouseButton(InputInjector& injector, int button, bool down) {
  // Guards both the shift and the index into kButtons.
  if (button < 0 || button >= kBrowserButtons) return;
  const auto bit = static_cast<std::uint8_t>(1u << button);
  const bool held = (injector.buttonsDown & bit) != 0;
  if (held == down) return;
  injector.buttonsDown = down ? (injector.buttonsDown | bit) : (injector.buttonsDown & ~bit);
  const ButtonFlags& flags = kButtons[button];
  SendMouseInput(injector, down ? flags.down : flags.up, 0, 0, flags.mouseData);
}

void MoveToDisplay(InputInjector& injector, double x, double y) {
  const RECT& rect = injector.displayRect;
  // Read anew for each move, so a changed monitor layout counts from the next one.
  // MOUSEEVENTF_VIRTUALDESK below makes 0..65535 span the whole virtual desktop instead of the
  // primary display.
  const VirtualScreen screen = injector.system.virtualScreen();
  const LONG ax = MoveToDisplayFraction(x, rect.left, rect.right, screen.x, screen.width);
  const LONG ay = MoveToDisplayFraction(y, rect.top, rect.bottom, screen.y, screen.height);
  SendMouseInput(injector, MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE, ax, ay, 0);
}

void SendWheel(InputInjector& injector, double dx, double dy) {
  // A positive browser dy scrolls down, which Windows expresses as a negative wheel delta.
  if (const std::int32_t vertical = WheelDelta(-dy); vertical != 0) {
    // mouseData is unsigned, so a negative delta travels as its two's-complement bits: -120
    // becomes 0xFFFFFF88. A delta that truncates to 0 sends nothing.
    SendMouseInput(injector, MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(vertical));
  }
  if (const std::int32_t horizontal = WheelDelta(dx); horizontal != 0) {
    SendMouseInput(injector, MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(horizontal));
  }
}

bool AcceptSequence(InputInjector& injector, std::uint32_t seq, bool isMove) {
  if (seq == 0) return true;
  // The first nonzero number is accepted whatever its value. A repeated number has distance 0 and
  // is not newer, so a duplicated move is dropped.
  const bool newer =
      !injector.seqValid || SequenceDistance(seq, static_cast<std::uint32_t>(injector.lastSeq)) > 0;
  if (newer) {
    injector.lastSeq = static_cast<std::int32_t>(seq);
    injector.seqValid = true;
    return true;
  }
  // A button change is never lost to an older number.
  return !isMove;
}

void ReleaseAllInput(InputInjector& injector) {
  std::lock_guard lock(injector.mutex);
  // The counter is an int because a std::uint8_t would wrap to 0 before reaching 256 and the loop
  // would not end.
  for (int code = 0; code < 256; ++code) {
    if (!KeyHeld(injector, static_cast<std::uint8_t>(code))) continue;
    SendScanKey(injector, static_cast<std::uint8_t>(code), true);
  }
  // Cleared in one go after the loop, which only reads the bits.
  injector.keysDown = {};
  for (int button = 0; button < kBrowserButtons; ++button) {
    if ((injector.buttonsDown & (1u << button)) == 0) continue;
    const ButtonFlags& flags = kButtons[button];
    SendMouseInput(injector, flags.up, 0, 0, flags.mouseData);
  }
  injector.buttonsDown = 0;
}

}  // namespace brindle
