// The drop target against X clients of other processes: the browser's fractions as pixels, the
// kind and label of what lies there (the desktop icons, Explorer folders real and virtual, the
// host's own panel, an application by its image name), and the paste as the application's own
// window sees it: a click at the pixel, then Ctrl, v, v up, Ctrl up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/windows.h"
#include "session/drop_target/drop_target.h"
#include "tests/rtc/command_output.h"
#include "tests/support/focused_window.h"
#include "tests/support/test_environment.h"
#include "tests/support/x_window_client.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using brindle::DropTarget;
using brindle::test::XWindowClient;

constexpr RECT kScreen{0, 0, 1920, 1080};

TEST(DropPointTest, StrictNumbers) {
  // The whole text must be one finite number. Trailing characters, an overflow such as 1e999, and
  // the words nan and inf are refused, while values outside 0 to 1 pass, as clamping is left to
  // the conversion into pixels.
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"0.5", true, 0.5}, {"-0.25", true, -0.25}, {"1.5", true, 1.5}, {"1e-3", true, 0.001},
               {"", false, 0},     {"abc", false, 0},      {"0.5x", false, 0}, {"1e999", false, 0},
               {"nan", false, 0},  {"inf", false, 0},      {".", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 42;
    EXPECT_EQ(brindle::ParseStrictDouble(c.text, value), c.ok);
    // The value is checked only after a success, so what a refused text leaves in it is not fixed
    // here.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

TEST(DropPointTest, FractionsBecomePixelsOfTheRectangle) {
  // The fraction is clamped to 0..1, multiplied by the side less one, rounded and added to the
  // origin. For the offset rectangle, 1280 x 1024 in size, 0.5 x 1279 = 639.5 gives 640 and 0.25 x
  // 1023 = 255.75 gives 256. Using the side less one keeps the fraction 1 on the last pixel
  // instead of the first one beyond.
  const struct {
    double x, y;
    RECT rect;
    LONG px, py;
  } cases[] = {
      {0, 0, kScreen, 0, 0},
      {1, 1, kScreen, 1919, 1079},
      {0.5, 0.5, kScreen, 960, 540},  // 959.5 and 539.5 round away from zero
      {1.5, -2, kScreen, 1919, 0},    // clamped
      {0.5, 0.25, RECT{1920, 100, 3200, 1124}, 1920 + 640, 100 + 256},
      {0.7, 0.7, RECT{10, 20, 10, 20}, 10, 20},  // an empty rectangle is one pixel wide
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const POINT pixel = brindle::DisplayPointToPixel(c.x, c.y, c.rect);
    EXPECT_EQ(pixel.x, c.px);
    EXPECT_EQ(pixel.y, c.py);
  }
}

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    folder_ = fs::temp_directory_path() / ("drop-target-" + std::to_string(getpid()));
    // Only Reports is created; the folder named "missing" in the test below must not exist.
    fs::create_directories(folder_ / "Reports");
  }
  void TearDown() override { fs::remove_all(folder_); }

  brindle::test::ScopedMachineRoot machine_;
  // Must stay above display_, which takes the name of this X server for the DISPLAY variable.
  brindle::test::XvfbServer xvfb_;
  brindle::test::ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
  fs::path folder_;
};

TEST_F(DropTargetTest, WhatLiesUnderThePointer) {
  // A copy of the client under this name gives the editor window a process called notepad.exe,
  // from which its label is taken.
  const fs::path notepad = folder_ / "notepad.exe";
  fs::copy_file(brindle::test::XWindowClientPath(), notepad);
  // Left to right in strips of 200 pixels over the desktop, which fills the screen.
  XWindowClient desktop({"Progman", "Program Manager", "0", "0", "1920", "1080", "--nest", "SHELLDLL_DefView", "--nest",
                         "SysListView32"});
  XWindowClient reports({"CabinetWClass", "Reports", "0", "0", "200", "200", "--folder", (folder_ / "Reports").string()});
  // This window has no folder and the next one names a folder that does not exist. Both are
  // Explorer windows without a usable directory, so a drop there goes to Downloads.
  XWindowClient thisPc({"CabinetWClass", "This PC", "200", "0", "200", "200"});
  XWindowClient gone({"CabinetWClass", "Gone", "400", "0", "200", "200", "--folder", (folder_ / "missing").string()});
  XWindowClient panel({"Brindle.NativePanel", "Brindle", "600", "0", "200", "200"});
  XWindowClient editor({"Notepad", "notes - Notepad", "800", "0", "200", "200", "--nest", "Edit"}, notepad);
  // Showing the Linux root makes this window a drive root in Windows terms.
  XWindowClient root({"CabinetWClass", "C", "1000", "0", "200", "200", "--folder", "/"});
  // All the windows have to be there before the first lookup, as a missing one would let the
  // desktop below answer in its place.
  for (const XWindowClient* client : {&desktop, &reports, &thisPc, &gone, &panel, &editor, &root}) {
    ASSERT_TRUE(client->ready());
  }
  // The inverse of the conversion to pixels: 100 / 1079 comes back as row 100, halfway down the
  // strips. The lambda does the same for columns with 1919.
  const double y = 100.0 / 1079;
  auto at = [&](int px) { return brindle::ResolveDropTarget(px / 1919.0, y, kScreen); };
  // The columns are the middles of the strips, so 100 hits Reports and 900 the editor. The strips
  // end at 1200, which leaves only the desktop at 1500.
  const struct {
    int px;
    std::string kind, label, path;
  } cases[] = {
      {100, "folder", "Reports", ""},  // its path is checked below
      {300, "downloads", "Downloads", ""},
      {500, "downloads", "Downloads", ""},
      {700, "downloads", "Downloads", ""},
      {900, "app", "Notepad", ""},
      {1500, "desktop", "Desktop", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.px);
    const DropTarget target = at(c.px);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.label, c.label);
    if (c.kind != "folder") {
      EXPECT_EQ(target.path, "");
    }
  }
  // The Linux root appears as drive Z:, so /tmp/a/Reports is expected as Z:\tmp\a\Reports.
  std::string reportsPath = "Z:" + (folder_ / "Reports").string();
  std::replace(reportsPath.begin(), reportsPath.end(), '/', '\\');
  EXPECT_EQ(at(100).path, reportsPath);
  // A drive root has no last component: the label is the whole path.
  const DropTarget driveRoot = at(1100);
  EXPECT_EQ(driveRoot.kind, "folder");
  EXPECT_EQ(driveRoot.label, "Z:\\");
  EXPECT_EQ(driveRoot.path, "Z:\\");
  // An empty rectangle resolves nothing.
  EXPECT_EQ(brindle::ResolveDropTarget(0.5, 0.5, RECT{0, 0, 0, 0}).kind, "downloads");
}

TEST_F(DropTargetTest, UnknownDisplaysResolveAgainstThePrimary) {
  const RECT primary = brindle::DisplayRectFor("");
  EXPECT_EQ(primary.left, 0);
  EXPECT_EQ(primary.top, 0);
  EXPECT_EQ(primary.right, 1920);
  EXPECT_EQ(primary.bottom, 1080);
  // An id that matches no display falls back to the primary rectangle instead of an empty one,
  // which would resolve nothing.
  const RECT unknown = brindle::DisplayRectFor("DISPLAY99");
  EXPECT_EQ(unknown.right, primary.right);
  EXPECT_EQ(unknown.bottom, primary.bottom);
}

TEST_F(DropTargetTest, PasteIsAClickAtThePixelThenCtrlV) {
  // The window covers the whole screen, so the coordinates in its events are screen pixels.
  // Releases are selected as well as presses, since their order is checked.
  brindle::test::FocusedWindow recorder(xvfb_.displayName(), 1920, 1080,
                                        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
  ASSERT_TRUE(recorder.ok());
  Display* display = recorder.display();
  ASSERT_TRUE(brindle::PasteAtPoint(0.25, 0.5, kScreen)) << GetLastError();
  // One record for both sorts of event: a button fills code and position, a key only the keysym.
  struct Seen {
    int type;
    unsigned code;
    KeySym keysym;
    int x, y;
  };
  std::vector<Seen> seen;
  // The events come through the X server at some later time, so the loop polls until six have
  // arrived or two seconds are over.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (seen.size() < 6 && std::chrono::steady_clock::now() < end) {
    // XNextEvent blocks on an empty queue; XPending keeps the loop from hanging past its deadline.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ButtonPress || event.type == ButtonRelease) {
        seen.push_back({event.type, event.xbutton.button, NoSymbol, event.xbutton.x, event.xbutton.y});
      } else if (event.type == KeyPress || event.type == KeyRelease) {
        // Index 0 asks for the keysym without modifiers, so v is reported as v while Ctrl is down.
        seen.push_back({event.type, 0, XLookupKeysym(&event.xkey, 0), 0, 0});
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Stops the test before the fixed indexes below when an event is missing, and also catches
  // surplus events read so far.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].type, ButtonPress);
  EXPECT_EQ(seen[0].code, 1u);
  EXPECT_EQ(seen[0].x, 480);  // round(1919 x 0.25)
  EXPECT_EQ(seen[0].y, 540);  // round(1079 x 0.5)
  EXPECT_EQ(seen[1].type, ButtonRelease);
  // Ctrl has to enclose the v on both sides, or the application would see a plain letter.
  const int keyTypes[] = {KeyPress, KeyPress, KeyRelease, KeyRelease};
  const KeySym keys[] = {XK_Control_L, XK_v, XK_v, XK_Control_L};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[2 + i].type, keyTypes[i]);
    EXPECT_EQ(seen[2 + i].keysym, keys[i]);
  }
  // The pointer stays where the click was. The first two lines are X and Y; the rest of xdotool's
  // output is cut off.
  const std::string location = CommandOutput("xdotool getmouselocation --shell | head -2");
  EXPECT_EQ(location, "X=480\nY=540\n");
}

TEST_F(DropTargetTest, AnEmptyRectangleSendsNothing) {
  brindle::test::FocusedWindow recorder(xvfb_.displayName(), 1920, 1080, KeyPressMask | ButtonPressMask);
  ASSERT_TRUE(recorder.ok());
  // One side of zero length is enough to refuse: this rectangle is 300 pixels high but has no
  // width. DisplayPointToPixel, by contrast, still gives a pixel for an empty rectangle.
  EXPECT_FALSE(brindle::PasteAtPoint(0.5, 0.5, RECT{100, 100, 100, 400}));
  // The absence of an event cannot be waited for, so a stray click or key gets 200 ms to arrive
  // before the queue is counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int events = 0;
  while (XPending(recorder.display()) > 0) {
    XEvent event;
    XNextEvent(recorder.display(), &event);
    if (event.type == KeyPress || event.type == ButtonPress) ++events;
  }
  EXPECT_EQ(events, 0);
}

}  // namespace
