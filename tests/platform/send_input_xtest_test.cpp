// SendInput's keys, buttons, wheel, absolute moves and text as an X client of the test's own sees
// them: a window over the whole screen with the focus, which reads each event's keycode and
// keysym (with the modifiers held) the way applications do.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/focused_window.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names
#include <X11/Xutil.h>

namespace {

using brindle::test::ScopedMachineRoot;
using brindle::test::XvfbServer;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Seen {
  int type;          // KeyPress, KeyRelease, ButtonPress, ButtonRelease
  unsigned code;     // keycode or button
  KeySym keysym;     // KeyPress: as XLookupString reads it with the modifiers held
};

class WindowClient {
 public:
  explicit WindowClient(const std::string& name)
      : window_(name, kWidth, kHeight, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask),
        display_(window_.display()) {}
  bool ok() const { return window_.ok(); }

  // The key and button events until `count` arrived or the time is up.
  std::vector<Seen> Collect(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
    std::vector<Seen> seen;
    const auto end = Clock::now() + limit;
    while (seen.size() < count && Clock::now() < end) {
      while (XPending(display_) > 0 && seen.size() < count) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
          XRefreshKeyboardMapping(&event.xmapping);
        } else if (event.type == KeyPress || event.type == KeyRelease) {
          KeySym keysym = NoSymbol;
          char text[16];
          XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
          seen.push_back({event.type, event.xkey.keycode, keysym});
        } else if (event.type == ButtonPress || event.type == ButtonRelease) {
          seen.push_back({event.type, event.xbutton.button, NoSymbol});
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
  }

  // The pointer once it stands at `wanted` (SendInput's connection is not this one), or where it
  // stands after 200 ms.
  POINT PointerAt(POINT wanted) {
    const auto end = Clock::now() + std::chrono::milliseconds(200);
    POINT at = Pointer();
    while ((at.x != wanted.x || at.y != wanted.y) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      at = Pointer();
    }
    return at;
  }

  POINT Pointer() {
    POINT at{};
    window_.Pointer(at.x, at.y);
    return at;
  }

 private:
  brindle::test::FocusedWindow window_;
  Display* display_;
};

INPUT Key(WORD scan, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = scan;
  input.ki.dwFlags = flags;
  return input;
}

INPUT Mouse(DWORD flags, LONG dx, LONG dy, DWORD data) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = data;
  return input;
}

UINT Send(std::vector<INPUT> inputs) {
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// xmodmap -pke: keycode -> its keysym names ("" for an empty keycode).
std::map<int, std::string> KeymapOracle() {
  std::map<int, std::string> names;
  std::istringstream lines(CommandOutput("xmodmap -pke"));
  std::string line;
  while (std::getline(lines, line)) {
    int keycode = 0;
    if (std::sscanf(line.c_str(), "keycode %d =", &keycode) != 1) continue;
    const std::size_t equals = line.find('=');
    std::string rest = line.substr(equals + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
    names[keycode] = rest;
  }
  return names;
}

std::string FirstName(const std::string& names) { return names.substr(0, names.find(' ')); }

class SendInputXTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    ASSERT_TRUE(client_.ok());
  }

  ScopedMachineRoot root_;
  XvfbServer server_{{.width = kWidth, .height = kHeight}};
  brindle::test::ScopedVariable display_{"DISPLAY", server_.displayName()};
  WindowClient client_{server_.displayName()};
};

TEST_F(SendInputXTestTest, ScanCodesLandOnTheirKeycodes) {
  struct Row {
    WORD scan;
    bool extended;
    unsigned keycode;
    const char* name;  // the US map's first keysym, or "" where it names none
  };
  std::vector<Row> rows = {
      {0x59, false, 125, "KP_Equal"}, {0x73, false, 97, ""},       {0x7D, false, 132, ""},
      {0x7E, false, 129, "KP_Decimal"}, {0x64, false, 191, "XF86Tools"}, {0x6E, false, 201, "XF86TouchpadOff"},
      {0x76, false, 202, ""},         {0x1C, true, 104, "KP_Enter"}, {0x1D, true, 105, "Control_R"},
      {0x35, true, 106, "KP_Divide"}, {0x37, true, 107, "Print"},  {0x38, true, 108, "Alt_R"},
      {0x45, true, 77, "Num_Lock"},   {0x47, true, 110, "Home"},   {0x48, true, 111, "Up"},
      {0x49, true, 112, "Prior"},     {0x4B, true, 113, "Left"},   {0x4D, true, 114, "Right"},
      {0x4F, true, 115, "End"},       {0x50, true, 116, "Down"},   {0x51, true, 117, "Next"},
      {0x52, true, 118, "Insert"},    {0x53, true, 119, "Delete"}, {0x5B, true, 133, "Super_L"},
      {0x5C, true, 134, "Super_R"},   {0x5D, true, 135, "Menu"},   {0x01, false, 9, "Escape"},
      {0x1E, false, 38, "a"},         {0x2A, false, 50, "Shift_L"}, {0x39, false, 65, "space"},
      {0x56, false, 94, "less"},      {0x57, false, 95, "F11"},    {0x58, false, 96, "F12"},
  };
  // Every plain code up to F12 is its own event code: keycode = code + 8.
  for (WORD scan = 0x01; scan <= 0x58; ++scan) rows.push_back({scan, false, scan + 8u, nullptr});

  const std::map<int, std::string> keymap = KeymapOracle();
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "scan 0x" << std::hex << row.scan << (row.extended ? " E0" : ""));
    const DWORD flags = KEYEVENTF_SCANCODE | (row.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    ASSERT_EQ(Send({Key(row.scan, flags), Key(row.scan, flags | KEYEVENTF_KEYUP)}), 2u);
    const std::vector<Seen> seen = client_.Collect(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, KeyPress);
    EXPECT_EQ(seen[0].code, row.keycode);
    EXPECT_EQ(seen[1].type, KeyRelease);
    if (row.name == nullptr) continue;
    const auto mapped = keymap.find(static_cast<int>(row.keycode));
    ASSERT_NE(mapped, keymap.end());
    EXPECT_EQ(FirstName(mapped->second), row.name);
    if (*row.name != '\0') {
      EXPECT_EQ(seen[0].keysym, XStringToKeysym(row.name));
    }
  }

  INPUT pause{};
  pause.type = INPUT_KEYBOARD;
  pause.ki.wVk = VK_PAUSE;
  INPUT pauseUp = pause;
  pauseUp.ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(Send({pause, pauseUp}), 2u);
  const std::vector<Seen> seen = client_.Collect(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].code, 127u);
  EXPECT_EQ(seen[0].keysym, XStringToKeysym("Pause"));
}

TEST_F(SendInputXTestTest, AbsoluteMovesLandOnEveryPixel) {
  const DWORD flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  struct Axis {
    const char* name;
    int size;
    bool horizontal;
  };
  for (const Axis axis : {Axis{"x", kWidth, true}, Axis{"y", kHeight, false}}) {
    SCOPED_TRACE(axis.name);
    for (int pixel = 0; pixel < axis.size; ++pixel) {
      // The two forward formulas callers use: truncating and rounding.
      const int truncated = pixel * 65535 / (axis.size - 1);
      const int rounded = static_cast<int>(std::lround(pixel * 65535.0 / (axis.size - 1)));
      for (const int absolute : {truncated, rounded}) {
        ASSERT_EQ(Send({Mouse(flags, axis.horizontal ? absolute : 0, axis.horizontal ? 0 : absolute, 0)}), 1u);
        const POINT at = client_.PointerAt(axis.horizontal ? POINT{pixel, 0} : POINT{0, pixel});
        ASSERT_EQ(axis.horizontal ? at.x : at.y, pixel) << "absolute " << absolute;
      }
    }
  }
  ASSERT_EQ(Send({Mouse(flags, 65535, 32768, 0)}), 1u);
  client_.PointerAt({639, 240});
  EXPECT_EQ(CommandOutput("xdotool getmouselocation"), "x:639 y:240 screen:0 window:" +
                                                           CommandOutput("xdotool getmouselocation --shell | "
                                                                         "sed -n 's/^WINDOW=//p' | tr -d '\\n'") +
                                                           "\n");
}

TEST_F(SendInputXTestTest, WheelNotchesAndButtons) {
  struct Row {
    const char* name;
    std::vector<INPUT> inputs;
    std::vector<unsigned> buttons;  // pressed, in order
  };
  const Row rows[] = {
      {"60 + 60 down is one notch", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-60)),
                                     Mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-60))}, {5}},
      {"240 up is two", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, 240)}, {4, 4}},
      {"a rest of the other sign is dropped", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, 100),
                                               Mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-100)),
                                               Mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-20))}, {5}},
      {"horizontal -120 is button 6", {Mouse(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(-120))}, {6}},
      {"horizontal 120 is button 7", {Mouse(MOUSEEVENTF_HWHEEL, 0, 0, 120)}, {7}},
      {"left, middle, right", {Mouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 0, 0),
                               Mouse(MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP, 0, 0, 0),
                               Mouse(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP, 0, 0, 0)}, {1, 2, 3}},
      {"XBUTTON1 and 2", {Mouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1), Mouse(MOUSEEVENTF_XUP, 0, 0, XBUTTON1),
                          Mouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2), Mouse(MOUSEEVENTF_XUP, 0, 0, XBUTTON2)}, {8, 9}},
  };
  // The wheel's rest belongs to the display: start from none.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<INPUT> inputs = row.inputs;
    ASSERT_EQ(Send(inputs), inputs.size());
    const std::vector<Seen> seen = client_.Collect(row.buttons.size() * 2);
    std::vector<unsigned> pressed;
    for (const Seen& event : seen) {
      if (event.type == ButtonPress) {
        pressed.push_back(event.code);
      }
    }
    EXPECT_EQ(pressed, row.buttons);
    EXPECT_TRUE(client_.Collect(1, std::chrono::milliseconds(100)).empty());
  }
}

TEST_F(SendInputXTestTest, TextReachesTheWindowWhateverModifierIsHeldAndTheSparesAreGivenBack) {
  ASSERT_EQ(Send({Key(0x2A, KEYEVENTF_SCANCODE)}), 1u);  // Shift held
  client_.Collect(1);
  const std::u16string text = u"é€\U0001F600a";
  for (const char16_t unit : text) {
    ASSERT_EQ(Send({Key(unit, KEYEVENTF_UNICODE), Key(unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)}), 2u);
  }
  Send({Key(0xDC00, KEYEVENTF_UNICODE)});  // a lone low half types nothing
  const std::vector<Seen> seen = client_.Collect(8);
  EXPECT_TRUE(client_.Collect(1, std::chrono::milliseconds(100)).empty());
  ASSERT_EQ(Send({Key(0x2A, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP)}), 1u);
  ASSERT_EQ(seen.size(), 8u);
  const KeySym expected[] = {0xE9, 0x10020AC, 0x101F600, 'a'};
  std::vector<unsigned> lent;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[2 * i].type, KeyPress);
    EXPECT_EQ(seen[2 * i].keysym, expected[i]);  // 'a' stays 'a' under Shift
    lent.push_back(seen[2 * i].code);
  }

  const auto end = Clock::now() + std::chrono::seconds(3);
  bool empty = false;
  while (!empty && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::map<int, std::string> keymap = KeymapOracle();
    empty = true;
    for (const unsigned keycode : lent) {
      const auto entry = keymap.find(static_cast<int>(keycode));
      empty = empty && entry != keymap.end() && entry->second.empty();
    }
  }
  EXPECT_TRUE(empty) << ::testing::PrintToString(lent) << "\n" << CommandOutput("xmodmap -pke | tail -40");
}

}  // namespace
