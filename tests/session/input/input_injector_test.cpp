/*
 * Feeds binary records and JSON messages to InputInjector and compares the INPUT records it would
 * hand to Windows. FakeSystem takes the place of SendInput, the virtual screen and the desktop
 * attach: it keeps each call and can be told to report that nothing was inserted. The fixture
 * builds byte records, passes them to the injector and reads the result back from the fake. The
 * injector keeps state between messages, namely the newest sequence number and the held keys and
 * buttons, so many tests depend on the order of their steps and clear the recorded calls in
 * between.
 */
#include "session/input/input_injector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "session/input/scan_code_table.h"

namespace {

using brindle::InputInjector;

// The system as the injector sees it: every SendInput call recorded, answers scripted.
struct FakeSystem {
  // One inner vector for each SendInput call, so a test can tell one call with two records from
  // two calls with one each.
  std::vector<std::vector<INPUT>> calls;
  std::deque<UINT> answers;  // empty: all inserted
  int attaches = 0;
  brindle::VirtualScreen screen{0, 0, 1920, 1080};

  // The functions hold a pointer to this object, so it must outlive the injector made from them.
  // The fixture ensures that by declaring system_ before injector_.
  brindle::InputSystem Make() {
    return brindle::InputSystem{
        .sendInput =
            [this](UINT count, INPUT* inputs) {
              // The records are copied at once, as the caller's array need not live beyond the
              // call. A call is recorded even if its scripted answer is 0.
              calls.emplace_back(inputs, inputs + count);
              if (answers.empty()) return count;
              // Each scripted answer serves one call; when they are used up, calls succeed in full
              // again.
              const UINT answer = answers.front();
              answers.pop_front();
              return answer;
            },
        .virtualScreen = [this] { return screen; },
        .attachToInputDesktop = [this] { ++attaches; },
    };
  }
};

class InjectorTest : public ::testing::Test {
 protected:
  // A new injector starts with no held input and no stored sequence number. The fake stays as it
  // is, including the calls recorded so far.
  void Rebuild(const RECT& rect) { injector_ = std::make_unique<InputInjector>(rect, system_.Make()); }
  void SetUp() override { Rebuild(RECT{0, 0, 1920, 1080}); }

  void Binary(const std::vector<std::uint8_t>& record) {
    brindle::HandleBinaryInput(*injector_, record.data(), record.size());
  }
  void Json(const std::string& text) { brindle::HandleJsonInput(*injector_, text); }

  // Numbers in the records are little-endian: 0x0102 is written as 02 01.
  static void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
  }
  // Ten bytes: type 1, a zero, x and y with 16 bits each and the sequence number with 32. A
  // coordinate of 65535 means the far edge of the display.
  static std::vector<std::uint8_t> Move(std::uint16_t x, std::uint16_t y, std::uint32_t seq) {
    std::vector<std::uint8_t> r = {1, 0};
    Put16(r, x);
    Put16(r, y);
    Put32(r, seq);
    return r;
  }
  // Eleven bytes: type 2 for down or 3 for up, a zero, the button, a fixed position of 100, 100
  // and the sequence number.
  static std::vector<std::uint8_t> Button(bool down, std::uint8_t button, std::uint32_t seq) {
    std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(down ? 2 : 3), 0, button};
    Put16(r, 100);
    Put16(r, 100);
    Put32(r, seq);
    return r;
  }
  // Fifteen bytes: type 4, a zero, the flags, a position and two floats. The position is 0, 0 and
  // matters only when the flag asks for a move first.
  static std::vector<std::uint8_t> Wheel(float dx, float dy, bool moveFirst) {
    std::vector<std::uint8_t> r = {4, 0, static_cast<std::uint8_t>(moveFirst ? 2 : 0)};
    Put16(r, 0);
    Put16(r, 0);
    std::uint32_t bits;
    // Copies the bits of the float unchanged, so NaN and infinity reach the injector as they are.
    std::memcpy(&bits, &dx, 4);
    Put32(r, bits);
    std::memcpy(&bits, &dy, 4);
    Put32(r, bits);
    return r;
  }
  // Type 5 for down or 6 for up, two zeroes, the length of the name in one byte, then the name
  // without a terminator. KeyA makes a record of eight bytes.
  static std::vector<std::uint8_t> Key(bool down, const std::string& name) {
    std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(down ? 5 : 6), 0, 0,
                                   static_cast<std::uint8_t>(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    return r;
  }

  // The flattened records sent so far.
  std::vector<INPUT> Sent() const {
    // Keeps the order of the records but drops the borders between calls; tests that care about
    // those read calls directly.
    std::vector<INPUT> all;
    for (const auto& call : system_.calls) all.insert(all.end(), call.begin(), call.end());
    return all;
  }

  FakeSystem system_;
  std::unique_ptr<InputInjector> injector_;
};

// With VIRTUALDESK the absolute range 0 to 65535 covers all displays together; without it, only
// the primary.
constexpr DWORD kAbsoluteMove = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;

TEST(ScanCodeForCodeTest, EveryNameAndTheMisses) {
  struct Row {
    const char* name;
    std::uint8_t code;
  };
  // In the codes from 0x80 up, the top bit marks an extended key and the lower seven bits are the
  // scan code: ArrowUp 0xC8 is 0x48 extended, and NumpadEnter 0x9C is Enter's 0x1C extended. Zero
  // means no such key. Names match exactly, with their case, so "Keya", "F01" and "escape" all
  // miss.
  const Row rows[] = {
      {"KeyA", 0x1E}, {"KeyB", 0x30}, {"KeyC", 0x2E}, {"KeyD", 0x20}, {"KeyE", 0x12}, {"KeyF", 0x21},
      {"KeyG", 0x22}, {"KeyH", 0x23}, {"KeyI", 0x17}, {"KeyJ", 0x24}, {"KeyK", 0x25}, {"KeyL", 0x26},
      {"KeyM", 0x32}, {"KeyN", 0x31}, {"KeyO", 0x18}, {"KeyP", 0x19}, {"KeyQ", 0x10}, {"KeyR", 0x13},
      {"KeyS", 0x1F}, {"KeyT", 0x14}, {"KeyU", 0x16}, {"KeyV", 0x2F}, {"KeyW", 0x11}, {"KeyX", 0x2D},
      {"KeyY", 0x15}, {"KeyZ", 0x2C}, {"Digit1", 0x02}, {"Digit2", 0x03}, {"Digit3", 0x04}, {"Digit4", 0x05},
      {"Digit5", 0x06}, {"Digit6", 0x07}, {"Digit7", 0x08}, {"Digit8", 0x09}, {"Digit9", 0x0A}, {"Digit0", 0x0B},
      {"Numpad0", 0x52}, {"Numpad1", 0x4F}, {"Numpad2", 0x50}, {"Numpad3", 0x51}, {"Numpad4", 0x4B},
      {"Numpad5", 0x4C}, {"Numpad6", 0x4D}, {"Numpad7", 0x47}, {"Numpad8", 0x48}, {"Numpad9", 0x49},
      {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40}, {"F7", 0x41},
      {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58}, {"F13", 0x64}, {"F14", 0x65},
      {"F15", 0x66}, {"F16", 0x67}, {"F17", 0x68}, {"F18", 0x69}, {"F19", 0x6A}, {"F20", 0x6B}, {"F21", 0x6C},
      {"F22", 0x6D}, {"F23", 0x6E}, {"F24", 0x76},
      {"Escape", 0x01}, {"Minus", 0x0C}, {"Equal", 0x0D}, {"Backspace", 0x0E}, {"Tab", 0x0F},
      {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C}, {"ControlLeft", 0x1D},
      {"Semicolon", 0x27}, {"Quote", 0x28}, {"Backquote", 0x29}, {"ShiftLeft", 0x2A}, {"Backslash", 0x2B},
      {"IntlHash", 0x2B}, {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"ShiftRight", 0x36},
      {"NumpadMultiply", 0x37}, {"AltLeft", 0x38}, {"Space", 0x39}, {"CapsLock", 0x3A}, {"Pause", 0x45},
      {"ScrollLock", 0x46}, {"NumpadSubtract", 0x4A}, {"NumpadAdd", 0x4E}, {"NumpadDecimal", 0x53},
      {"IntlBackslash", 0x56}, {"NumpadEqual", 0x59}, {"IntlRo", 0x73}, {"IntlYen", 0x7D}, {"NumpadComma", 0x7E},
      {"NumpadEnter", 0x9C}, {"ControlRight", 0x9D}, {"NumpadDivide", 0xB5}, {"PrintScreen", 0xB7},
      {"AltRight", 0xB8}, {"NumLock", 0xC5}, {"Home", 0xC7}, {"ArrowUp", 0xC8}, {"PageUp", 0xC9},
      {"ArrowLeft", 0xCB}, {"ArrowRight", 0xCD}, {"End", 0xCF}, {"ArrowDown", 0xD0}, {"PageDown", 0xD1},
      {"Insert", 0xD2}, {"Delete", 0xD3}, {"MetaLeft", 0xDB}, {"MetaRight", 0xDC}, {"ContextMenu", 0xDD},
      // Misses.
      {"F25", 0}, {"F0", 0}, {"F01", 0}, {"F", 0}, {"F100", 0}, {"KeyAA", 0}, {"Keya", 0}, {"Key", 0},
      {"Digit", 0}, {"DigitA", 0}, {"Digit10", 0}, {"NumpadA", 0}, {"Numpad", 0}, {"escape", 0},
      {"", 0}, {"Fn", 0}, {"OSLeft", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(brindle::ScanCodeForCode(row.name), row.code);
  }
}

TEST_F(InjectorTest, RecordsOfTheWrongLengthAreIgnored) {
  // The records that follow are one byte too long or too short. The length has to match exactly,
  // so a surplus byte is refused as well as a missing one.
  std::vector<std::uint8_t> longMove = Move(1, 1, 0);
  longMove.push_back(0);
  std::vector<std::uint8_t> shortButton = Button(true, 0, 0);
  shortButton.pop_back();
  std::vector<std::uint8_t> shortWheel = Wheel(0, 120, false);
  shortWheel.pop_back();
  std::vector<std::uint8_t> keyTooLong = Key(true, "KeyA");
  // The length byte still says 4 while five characters follow.
  keyTooLong.push_back('B');
  std::vector<std::uint8_t> keyEmpty = {5, 0, 0, 0};
  // Besides those: a key record that ends before its length byte, a type byte alone, and an
  // unknown type 7 with the length of a valid move.
  const std::vector<std::vector<std::uint8_t>> records = {
      longMove, shortButton, shortWheel, keyTooLong, keyEmpty, {5, 0, 0}, {1}, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& record : records) Binary(record);
  brindle::HandleBinaryInput(*injector_, nullptr, 10);
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(InjectorTest, SequenceRule) {
  struct Step {
    bool move;
    std::uint32_t seq;
    bool applied;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The rows fit a signed 32-bit difference that must be above zero. From 0xFFFFFFFF to 1 it is 2,
  // so the counter may wrap. From 1 to 0x80000000 it is 0x7FFFFFFF, still positive, but one step
  // further it turns negative. Buttons are applied even when late, since a lost press or release
  // would do harm, but an older number does not replace the stored one: after 7 and a button with
  // 6, a move with 7 is still dropped.
  const Case cases[] = {
      {"5, 7, 6: the third move is dropped", {{true, 5, true}, {true, 7, true}, {true, 6, false}}},
      {"equal is not newer", {{true, 5, true}, {true, 5, false}}},
      {"a button with an older seq is applied", {{true, 7, true}, {false, 6, true}, {true, 7, false}}},
      {"a button's newer seq is stored", {{true, 5, true}, {false, 9, true}, {true, 8, false}}},
      {"seq 0 always moves and stores nothing", {{true, 5, true}, {true, 0, true}, {true, 6, true}}},
      {"0xFFFFFFFF then 1 is newer", {{true, 0xFFFFFFFF, true}, {true, 1, true}}},
      {"1 then 0x80000001 is dropped", {{true, 1, true}, {true, 0x80000001, false}}},
      {"1 then 0x80000000 is newer", {{true, 1, true}, {true, 0x80000000, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_.calls.clear();
    // Each case needs a fresh injector, or the number stored by the previous case would decide its
    // first move.
    Rebuild(RECT{0, 0, 1920, 1080});
    for (const Step& step : c.steps) {
      const std::size_t before = system_.calls.size();
      if (step.move) {
        Binary(Move(100, 100, step.seq));
      } else {
        Binary(Button(true, 0, step.seq));
        // Releases the button again so that the next step starts with nothing held; sequence 0
        // leaves the stored number alone.
        Binary(Button(false, 0, 0));
      }
      EXPECT_EQ(system_.calls.size() > before, step.applied) << "seq " << step.seq;
    }
  }
}

// SendInput's pixel for an absolute coordinate: origin + round(a x (size - 1) / 65535).
int LandingPixel(int absolute, int origin, int size) {
  return origin + static_cast<int>(std::lround(absolute * (size - 1) / 65535.0));
}

TEST_F(InjectorTest, PointerLandsOnTheDisplaysPixels) {
  struct Case {
    const char* name;
    RECT display;
    brindle::VirtualScreen screen;
  };
  // The target is a pixel of one display, expressed on the scale of the whole virtual screen. On
  // the second display, pixel 1920 of 3840 needs an absolute x of about 32776, as 32776 x 3839 /
  // 65535 rounds to 1920. The third display ends at x = 0, so its last column is -1.
  const Case cases[] = {
      {"primary at the origin", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {"second display off the origin", {1920, 0, 3840, 1080}, {0, 0, 3840, 1200}},
      {"display left of a negative origin", {-1280, -200, 0, 824}, {-1280, -200, 3200, 1280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_.screen = c.screen;
    system_.calls.clear();
    Rebuild(c.display);
    // Sequence 0 exempts both moves from the ordering rule.
    Binary(Move(0, 0, 0));
    Binary(Move(65535, 65535, 0));
    ASSERT_EQ(system_.calls.size(), 2u);
    const MOUSEINPUT first = system_.calls[0][0].mi;
    const MOUSEINPUT last = system_.calls[1][0].mi;
    EXPECT_EQ(system_.calls[0][0].type, INPUT_MOUSE);
    EXPECT_EQ(first.dwFlags, kAbsoluteMove);
    EXPECT_EQ(first.mouseData, 0u);
    EXPECT_EQ(LandingPixel(first.dx, c.screen.x, c.screen.width), c.display.left);
    EXPECT_EQ(LandingPixel(first.dy, c.screen.y, c.screen.height), c.display.top);
    // 65535 is the display's last pixel, never the next display's first.
    EXPECT_EQ(LandingPixel(last.dx, c.screen.x, c.screen.width), c.display.right - 1);
    EXPECT_EQ(LandingPixel(last.dy, c.screen.y, c.screen.height), c.display.bottom - 1);
  }
}

TEST_F(InjectorTest, WheelRows) {
  struct Row {
    const char* name;
    float dx;
    float dy;
    std::vector<std::pair<DWORD, std::int32_t>> events;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A browser counts downwards as positive and Windows upwards, so dy changes its sign while dx
  // keeps it. Values are cut towards zero, 33.9 to 33 and 0.4 to nothing, and limited to 2000
  // either way. The vertical event comes first. One value that is not finite drops the whole
  // record, even with a good 120 beside it.
  const Row rows[] = {
      {"dy 120 scrolls down", 0, 120, {{MOUSEEVENTF_WHEEL, -120}}},
      {"dy -240 scrolls up", 0, -240, {{MOUSEEVENTF_WHEEL, 240}}},
      {"dy 5000 is clamped", 0, 5000, {{MOUSEEVENTF_WHEEL, -2000}}},
      {"dx 0.4 sends nothing", 0.4f, 0, {}},
      {"dx -120 and dy 33.9", -120, 33.9f, {{MOUSEEVENTF_WHEEL, -33}, {MOUSEEVENTF_HWHEEL, -120}}},
      {"NaN is dropped", nan, 120, {}},
      {"infinity is dropped", 0, inf, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    system_.calls.clear();
    Binary(Wheel(row.dx, row.dy, false));
    const std::vector<INPUT> sent = Sent();
    ASSERT_EQ(sent.size(), row.events.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].mi.dwFlags, row.events[i].first);
      // mouseData is unsigned, so the cast is needed to get a negative distance back.
      EXPECT_EQ(static_cast<std::int32_t>(sent[i].mi.mouseData), row.events[i].second);
    }
  }
  system_.calls.clear();
  Binary(Wheel(0, 120, true));  // flags bit 1: move first
  const std::vector<INPUT> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].mi.dwFlags, kAbsoluteMove);
  EXPECT_EQ(sent[1].mi.dwFlags, MOUSEEVENTF_WHEEL);
}

TEST_F(InjectorTest, KeysDownAndUp) {
  // Of the six records here three are sent: both downs and the first up. An up for a key that is
  // not held is dropped, and F25 has no scan code.
  Binary(Key(false, "KeyA"));  // up without down
  EXPECT_TRUE(system_.calls.empty());
  Binary(Key(true, "KeyA"));
  Binary(Key(true, "KeyA"));  // auto-repeat passes through
  Binary(Key(false, "KeyA"));
  Binary(Key(false, "KeyA"));
  Binary(Key(true, "F25"));
  const std::vector<INPUT> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].type, INPUT_KEYBOARD);
    EXPECT_EQ(sent[i].ki.wScan, 0x1E);
    // The key is named by its scan code alone, so the virtual key stays 0.
    EXPECT_EQ(sent[i].ki.wVk, 0);
  }
  EXPECT_EQ(sent[0].ki.dwFlags, KEYEVENTF_SCANCODE);
  EXPECT_EQ(sent[1].ki.dwFlags, KEYEVENTF_SCANCODE);
  EXPECT_EQ(sent[2].ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP);
}

TEST_F(InjectorTest, PauseIsAVirtualKeyAndNumLockAnExtendedScanCode) {
  // Pause and NumLock share the scan code 0x45. Pause is therefore sent by virtual key with no
  // scan code, and NumLock, 0xC5 in the table, as 0x45 with the extended flag. The action "press"
  // is unknown and sends nothing, which leaves four events.
  Json(R"({"type":"key","action":"down","code":"Pause"})");
  Json(R"({"type":"key","action":"up","code":"Pause"})");
  Json(R"({"type":"key","action":"down","code":"NumLock"})");
  Json(R"({"type":"key","action":"up","code":"NumLock"})");
  Json(R"({"type":"key","action":"press","code":"KeyA"})");
  const std::vector<INPUT> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].ki.wVk, VK_PAUSE);
  EXPECT_EQ(sent[0].ki.wScan, 0);
  EXPECT_EQ(sent[0].ki.dwFlags, 0u);
  EXPECT_EQ(sent[1].ki.wVk, VK_PAUSE);
  EXPECT_EQ(sent[1].ki.dwFlags, KEYEVENTF_KEYUP);
  EXPECT_EQ(sent[2].ki.wScan, 0x45);
  EXPECT_EQ(sent[2].ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY);
  EXPECT_EQ(sent[3].ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP);
}

TEST_F(InjectorTest, ButtonsFollowTheHeldState) {
  struct Row {
    int button;
    DWORD down;
    DWORD up;
    DWORD data;
  };
  // The numbers are those of browser buttons, where 1 is the middle and 2 the right one. Both
  // extra buttons use the same flags and differ only in mouseData.
  const Row rows[] = {
      {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
      {1, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
      {2, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
      {3, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
      {4, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    system_.calls.clear();
    const auto b = static_cast<std::uint8_t>(row.button);
    Binary(Button(false, b, 0));  // not held: only the move
    Binary(Button(true, b, 0));
    Binary(Button(true, b, 0));  // held already: only the move
    Binary(Button(false, b, 0));
    const std::vector<INPUT> sent = Sent();
    // The four records give a move, a move with the down, a move, and a move with the up. The
    // button events are therefore at indexes 2 and 5.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[2].mi.dwFlags, row.down);
    EXPECT_EQ(sent[2].mi.mouseData, row.data);
    EXPECT_EQ(sent[5].mi.dwFlags, row.up);
    EXPECT_EQ(sent[5].mi.mouseData, row.data);
    // The move just before has placed the pointer, so the button event carries no position.
    EXPECT_EQ(sent[5].mi.dx, 0);
  }
  system_.calls.clear();
  Binary(Button(true, 5, 0));  // above 4: dropped, no move either
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(InjectorTest, JsonPointerAndWheel) {
  // These four send nothing: buttons outside 0 to 4, an x that is a string, and a wheel message
  // without y.
  Json(R"({"type":"pointer","action":"down","button":7,"x":0.5,"y":0.5})");
  Json(R"({"type":"pointer","action":"down","button":-1,"x":0.5,"y":0.5})");
  Json(R"({"type":"pointer","action":"move","x":"0.5","y":0.5})");
  Json(R"({"type":"wheel","x":0.5,"dy":120})");
  EXPECT_TRUE(system_.calls.empty());

  // JSON positions are fractions from 0 to 1. Here the display fills the virtual screen, so x = 1
  // becomes exactly 65535.
  Json(R"({"type":"pointer","action":"move","x":1,"y":0,"seq":4})");
  Json(R"({"type":"pointer","action":"move","x":1,"y":0,"seq":3})");  // older: dropped
  Json(R"({"type":"pointer","action":"down","x":0,"y":1,"seq":2})");  // button 0, older seq: applied
  Json(R"({"type":"pointer","action":"up","x":0,"y":1,"button":0})");
  Json(R"({"type":"wheel","x":0,"y":0,"dx":-30})");
  const std::vector<INPUT> sent = Sent();
  // One event for the first move, then two for each of the down, the up and the wheel, as each of
  // those moves the pointer first. The older move adds none.
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0].mi.dx, 65535);
  EXPECT_EQ(sent[1].mi.dwFlags, kAbsoluteMove);
  EXPECT_EQ(sent[1].mi.dy, 65535);
  EXPECT_EQ(sent[2].mi.dwFlags, MOUSEEVENTF_LEFTDOWN);
  EXPECT_EQ(sent[4].mi.dwFlags, MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(sent[5].mi.dwFlags, kAbsoluteMove);
  EXPECT_EQ(sent[6].mi.dwFlags, MOUSEEVENTF_HWHEEL);
  EXPECT_EQ(static_cast<std::int32_t>(sent[6].mi.mouseData), -30);
}

TEST_F(InjectorTest, JsonTextIsUnicodeKeyPairs) {
  Json(R"({"type":"text","text":"é"})");
  // The character is a single UTF-16 unit, sent as down and up together in one call.
  ASSERT_EQ(system_.calls.size(), 1u);
  ASSERT_EQ(system_.calls[0].size(), 2u);
  EXPECT_EQ(system_.calls[0][0].ki.wScan, 0x00E9);
  EXPECT_EQ(system_.calls[0][0].ki.dwFlags, KEYEVENTF_UNICODE);
  EXPECT_EQ(system_.calls[0][1].ki.wScan, 0x00E9);
  EXPECT_EQ(system_.calls[0][1].ki.dwFlags, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);

  system_.calls.clear();
  Json("{\"type\":\"text\",\"text\":\"\xF0\x9F\x98\x80\"}");  // U+1F600: two units, two pairs
  // 0x1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten 0x200
  // give 0xDE00. Each unit goes out in a call of its own.
  ASSERT_EQ(system_.calls.size(), 2u);
  EXPECT_EQ(system_.calls[0][0].ki.wScan, 0xD83D);
  EXPECT_EQ(system_.calls[1][0].ki.wScan, 0xDE00);

  system_.calls.clear();
  Json("{\"type\":\"text\",\"text\":\"\\ud83d\"}");  // a lone surrogate is invalid UTF-8 text
  // One a and 8200 b make 8201 bytes, above the limit of 8192. The text is dropped whole, not cut.
  // The two messages after it are an array in place of an object and JSON without its closing
  // brace.
  Json(std::string("{\"type\":\"text\",\"text\":\"a") + std::string(8200, 'b') + "\"}");  // over 8 KiB
  Json("[\"text\"]");
  Json("{\"type\":\"text\",\"text\":\"x\"");
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(InjectorTest, NothingInsertedAttachesAgainAndResendsOnce) {
  const int attachesBefore = system_.attaches;
  // Both the first send and its repeat report that nothing was inserted. Two calls in total show
  // that the injector gives up after one repeat instead of looping while the desktop refuses
  // input.
  system_.answers = {0, 0};
  Binary(Move(10, 10, 0));
  ASSERT_EQ(system_.calls.size(), 2u);
  // The repeat carries the same record, not a newly made one.
  EXPECT_EQ(system_.calls[0][0].mi.dx, system_.calls[1][0].mi.dx);
  EXPECT_GE(system_.attaches, attachesBefore + 1);  // the forced attach (the first may be throttled)
  Binary(Move(20, 20, 0));  // the second zero was not retried: this is a new record
  EXPECT_EQ(system_.calls.size(), 3u);
}

TEST_F(InjectorTest, AttachIsThrottledPerThread) {
  Binary(Move(10, 10, 0));
  // Read after the first move, so it makes no difference whether that move attached or was
  // throttled by what ran earlier on this thread.
  const int after = system_.attaches;
  for (int i = 0; i < 20; ++i) Binary(Move(10, 10, 0));
  EXPECT_EQ(system_.attaches, after);
  int other = 0;
  // Windows assigns a desktop to each thread separately, so a new thread has to attach for itself
  // even right after another one did. The join comes before other is read.
  std::thread([&] {
    Binary(Move(10, 10, 0));
    other = system_.attaches;
  }).join();
  EXPECT_EQ(other, after + 1);
}

TEST_F(InjectorTest, ReleaseAllLetsGoOfEveryKeyAndButton) {
  Binary(Key(true, "ShiftLeft"));
  Binary(Key(true, "ArrowUp"));
  Binary(Key(true, "KeyA"));
  Binary(Button(true, 2, 0));
  Binary(Button(true, 3, 0));
  // Forgets the presses and their moves, so that only the releases are counted.
  system_.calls.clear();
  brindle::ReleaseAllInput(*injector_);
  const std::vector<INPUT> sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  // Ascending scan-code bytes: KeyA 0x1E, ShiftLeft 0x2A, ArrowUp 0xC8.
  EXPECT_EQ(sent[0].ki.wScan, 0x1E);
  EXPECT_EQ(sent[1].ki.wScan, 0x2A);
  EXPECT_EQ(sent[1].ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP);
  // ArrowUp is held as 0xC8 and released as 0x48 with the extended flag; without the flag it would
  // be the 8 of the number pad.
  EXPECT_EQ(sent[2].ki.wScan, 0x48);
  EXPECT_EQ(sent[2].ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP);
  // The buttons follow the keys in rising order, without a move, so the pointer stays where it is.
  EXPECT_EQ(sent[3].mi.dwFlags, MOUSEEVENTF_RIGHTUP);
  EXPECT_EQ(sent[4].mi.dwFlags, MOUSEEVENTF_XUP);
  EXPECT_EQ(sent[4].mi.mouseData, XBUTTON1);

  system_.calls.clear();
  brindle::ReleaseAllInput(*injector_);  // nothing held any more
  // An up that arrives after the release finds its key no longer held and sends nothing.
  Binary(Key(false, "ShiftLeft"));
  EXPECT_TRUE(system_.calls.empty());
}

}  // namespace
