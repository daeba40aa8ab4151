// Child windows and the system's controls on an Xvfb of the test's own, driven with xdotool:
// the window tree and its teardown order, owner-drawn buttons, the one-line edit, dialog
// keyboard handling and the drawn message box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <tuple>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/machine_model.h"
#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/message_log.h"
#include "tests/support/shared_xvfb_test.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_window_class.h"
#include "tests/support/ui_thread.h"
#include "tests/support/wait_for.h"

namespace brindle::test {
namespace {

// Real mouse and key input comes from xdotool, the window procedures write what they receive into
// a shared message log, and the test thread polls that log and the screen with WaitFor. Windows
// are created, focused and read inside ui_->Run, so that happens on the UI thread and not on the
// test thread. SetUp clears the log before it builds the parent at screen position 100,100; tests
// add controls to that parent, and TearDown destroys it. Log entries pile up during a test, so an
// expected count is a total since SetUp and not since the last action.
void Note(HWND window, UINT message, WPARAM wParam) { TestMessageLog().Note(window, message, wParam); }
std::vector<SeenMessage> Snapshot() { return TestMessageLog().Snapshot(); }

// SetUp makes the brush before the parent exists, and TearDown deletes it after the parent is
// gone, because ParentProc hands out this same handle for every WM_CTLCOLOREDIT.
std::atomic<HBRUSH> gEditBrush{nullptr};

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_COMMAND:
      Note(window, message, wParam);
      // A command counts as handled once it is logged; the two teardown messages still go through
      // default processing.
      return message == WM_COMMAND ? 0 : DefWindowProcW(window, message, wParam, lParam);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Packs the control id into the low 16 bits and the draw state above it, so one exact match
      // checks both. Id 152 drawn with ODS_SELECTED (1) is logged as 152 + 65536 = 65688.
      Note(window, message, item->CtlID | (static_cast<WPARAM>(item->itemState) << 16));
      // Paints the button red so the screen shows the owner drew it.
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(item->hDC, &item->rcItem, red);
      DeleteObject(red);
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
      // Logs 0 in place of wParam, which is a device context handle the tests could not predict;
      // Count(WM_CTLCOLOREDIT, 0) relies on this.
      Note(window, message, 0);
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(gEditBrush.load());
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Only the two teardown messages are logged, so the order test sees the children and the owned
// popup in the same log as the parent.
LRESULT ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY || message == WM_NCDESTROY) Note(window, message, 0);
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowControlsTest : public SharedXvfbTest<800, 600> {
 protected:
  void SetUp() override {
    SharedXvfbTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the windows would be created with no server behind them.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RegisterTestWindowClass(u"ControlsTestParent", ParentProc));
    ASSERT_TRUE(RegisterTestWindowClass(u"ControlsTestChild", ChildProc));
    TestMessageLog().Clear();
    ui_ = std::make_unique<UiThread>();
    ASSERT_TRUE(ui_->Run([this] {
      gEditBrush = CreateSolidBrush(RGB(250, 250, 200));
      parent_ = CreateWindowExW(0, u"ControlsTestParent", u"parent", WS_POPUP | WS_VISIBLE, 100, 100, 400, 200,
                                nullptr, nullptr, nullptr, nullptr);
    }));
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    ui_->Run([this] {
      // A test may have destroyed the parent itself, as the teardown order test does.
      if (IsWindow(parent_)) DestroyWindow(parent_);
      DeleteObject(gEditBrush.load());
    });
    ui_.reset();
  }
  // Creates a visible child of parent_ on the UI thread and returns its handle, or null on
  // failure, which callers assert where it matters. For a WS_CHILD window the menu argument
  // carries the control id. Positions are relative to the parent, so x = 10 lands at screen x =
  // 110.
  HWND Control(const char16_t* className, const char16_t* text, DWORD style, int x, int y, int width, int height,
               int id) {
    HWND control = nullptr;
    ui_->Run([&] {
      control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent_,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    });
    return control;
  }
  static std::string Xdotool(const std::string& arguments) {
    return CommandOutput("xdotool " + arguments + " 2>&1");
  }
  // Gives screen coordinates, which both xdotool and ScreenPixel expect. A 100 by 40 button at
  // 20,20 covers 120 to 220 by 120 to 160 on screen, so its centre is 170,140.
  static POINT Centre(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  static void ClickAt(POINT point) {
    Xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
  }
  // Matches message and wParam exactly, so a draw entry with one more state bit is not counted.
  static int Count(UINT message, WPARAM wParam) { return TestMessageLog().Count(message, wParam); }
  std::u16string TextOf(HWND window) {
    std::u16string text;
    ui_->Run([&] {
      // Holds 255 characters and the terminator; a longer text would come back cut.
      char16_t buffer[256] = {};
      GetWindowTextW(window, buffer, 256);
      text = buffer;
    });
    return text;
  }
  void Focus(HWND window) {
    ui_->Run([&] { SetFocus(window); });
  }
  // The screen pixel as xwd would read it: the X image, through GetDC(NULL) and BitBlt.
  static COLORREF ScreenPixel(POINT point) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // One pixel at 32 bits without compression, so no palette or row padding comes into play; the
    // negative height makes the image top-down.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, 1, 1, screen, point.x, point.y, SRCCOPY);
    const auto* pixel = static_cast<const std::uint8_t*>(bits);
    // A 32-bit DIB stores blue, green, red in memory, so the bytes are taken in reverse to build
    // the COLORREF.
    const COLORREF color = RGB(pixel[2], pixel[1], pixel[0]);
    // The context goes first because the bitmap is still selected into it, and a selected bitmap
    // cannot be deleted.
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return color;
  }

  ScopedMachineRoot machine_;
  std::unique_ptr<UiThread> ui_;
  HWND parent_ = nullptr;
};

TEST_F(WindowControlsTest, ChildrenLieInTheParentAndGoInWindowsOrder) {
  const HWND first = Control(u"ControlsTestChild", u"", 0, 10, 20, 50, 30, 7);
  const HWND second = Control(u"ControlsTestChild", u"", 0, 70, 20, 50, 30, 8);
  HWND owned = nullptr;
  ui_->Run([&] {
    // The popup is given a child, first, as its parent argument, to show that ownership moves up
    // to the top-level window.
    owned = CreateWindowExW(0, u"ControlsTestChild", u"owned", WS_POPUP, 0, 0, 10, 10, first, nullptr, nullptr, nullptr);
  });
  ASSERT_NE(first, nullptr);
  ASSERT_NE(owned, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(first, &rect));
  // The parent stands at 100,100 and the child at 10,20 inside it, which gives 110,120.
  EXPECT_EQ(rect.left, 110);
  EXPECT_EQ(rect.top, 120);
  ui_->Run([&] {
    EXPECT_EQ(GetParent(first), parent_);
    EXPECT_EQ(GetDlgItem(parent_, 8), second);
    EXPECT_EQ(GetDlgItem(parent_, 9), nullptr);
    // The last error belongs to the calling thread, so it is read in the same task, straight after
    // the failed lookup.
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    EXPECT_EQ(GetDlgCtrlID(first), 7);
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    // A popup's owner is the top level of the window it was given.
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent_);
    EXPECT_EQ(GetAncestor(second, GA_ROOT), parent_);
    EXPECT_TRUE(IsChild(parent_, second));
    EXPECT_TRUE(IsWindowVisible(first));
    // Destruction finishes before the call returns, so the handles can be checked on the next
    // lines. TearDown then finds no parent to destroy.
    EXPECT_TRUE(DestroyWindow(parent_));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(owned));
  });
  // The owned popup first, then the parent's WM_DESTROY before its children's, WM_NCDESTROY last.
  std::vector<std::pair<HWND, UINT>> order;
  for (const SeenMessage& seen : Snapshot()) {
    if (seen.message == WM_DESTROY || seen.message == WM_NCDESTROY) order.emplace_back(seen.window, seen.message);
  }
  const std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {parent_, WM_DESTROY}, {first, WM_DESTROY},
      {first, WM_NCDESTROY}, {second, WM_DESTROY}, {second, WM_NCDESTROY}, {parent_, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
}

TEST_F(WindowControlsTest, OwnerDrawnButtonIsDrawnByTheParentAndClicksOnlyWhenReleasedOverIt) {
  const HWND button = Control(u"BUTTON", u"Apply", BS_OWNERDRAW | WS_TABSTOP, 20, 20, 100, 40, 152);
  ASSERT_NE(button, nullptr);
  // The first draw carries ODS_NOFOCUSRECT because no key has asked for focus cues yet. The test
  // is for more than zero, as a window may be painted repeatedly.
  ASSERT_TRUE(WaitFor([] { return Count(WM_DRAWITEM, 152 | (ODS_NOFOCUSRECT << 16)) > 0; }));
  // The owner's red reaches the screen.
  EXPECT_TRUE(WaitFor([&] { return ScreenPixel(Centre(button)) == RGB(255, 0, 0); }));

  ClickAt(Centre(button));
  ASSERT_TRUE(WaitFor([] { return Count(WM_COMMAND, MAKEWPARAM(152, BN_CLICKED)) == 1; }));
  // While pressed the button was drawn selected and, clicked, it holds the focus.
  bool sawSelected = false;
  for (const SeenMessage& seen : Snapshot()) {
    if (seen.message == WM_DRAWITEM && ((seen.wParam >> 16) & ODS_SELECTED)) sawSelected = true;
  }
  EXPECT_TRUE(sawSelected);
  ui_->Run([&] { EXPECT_EQ(GetFocus(), button); });

  // Pressed on the button and released beside it: no click.
  const POINT centre = Centre(button);
  // Press, move and release go in one xdotool run. The release at 370,140 is past the button's
  // right edge at 220 but still inside the parent, which ends at 500.
  Xdotool("mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " mousedown 1 mousemove " +
          std::to_string(centre.x + 200) + " " + std::to_string(centre.y) + " mouseup 1");
  // A missing click cannot be waited for, so the test allows 300 ms for a wrong one to arrive; the
  // total must stay at the 1 from the first click.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(WM_COMMAND, MAKEWPARAM(152, BN_CLICKED)), 1);

  // A disabled button takes no click.
  ui_->Run([&] { EnableWindow(button, FALSE); });
  ClickAt(Centre(button));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(WM_COMMAND, MAKEWPARAM(152, BN_CLICKED)), 1);
  // The exact state also shows that the disabled button was drawn without the focus bit it had
  // after the click.
  EXPECT_GT(Count(WM_DRAWITEM, 152 | ((ODS_DISABLED | ODS_NOFOCUSRECT) << 16)), 0);
}

TEST_F(WindowControlsTest, NumberEditTakesDigitsEditsAndPastes) {
  const HWND edit = Control(u"EDIT", u"7444", ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, 20, 20, 200, 24, 151);
  ASSERT_NE(edit, nullptr);
  // The parent needs the foreground first, since xdotool types into whichever window holds the X
  // focus.
  ui_->Run([&] { SetForegroundWindow(parent_); });
  Focus(edit);
  ASSERT_TRUE(WaitFor([] { return Count(WM_CTLCOLOREDIT, 0) > 0; }));
  // The parent's brush is the background.
  EXPECT_TRUE(WaitFor([&] {
    // The edit spans 120 to 320 on screen, so its centre plus 90 is x = 310: still inside, but
    // well to the right of the short text, where only background shows.
    const POINT right{Centre(edit).x + 90, Centre(edit).y};
    return ScreenPixel(right) == RGB(250, 250, 200);
  }));

  // The range 0 to -1 selects everything, so the first typed digit replaces 7444. ES_NUMBER then
  // refuses the a, and 12a3 leaves 123.
  ui_->Run([&] { SendMessageW(edit, EM_SETSEL, 0, -1); });
  Xdotool("type --delay 30 '12a3'");
  ASSERT_TRUE(WaitFor([&] { return TextOf(edit) == u"123"; })) << "text: " << TextOf(edit).size();
  // From 123, BackSpace at the end leaves 12, then Home and Delete remove the 1 and leave 2.
  Xdotool("key --delay 30 BackSpace Home Delete");
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == u"2"; }));
  // End puts the caret at 1 and shift+Left extends the selection back to 0, which gives the range
  // 0 to 1.
  Xdotool("key --delay 30 End shift+Left");
  DWORD start = 0;
  DWORD end = 0;
  ASSERT_TRUE(WaitFor([&] {
    ui_->Run([&] { SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)); });
    return start == 0 && end == 1;
  }));

  // Ctrl+C is read by another program; Ctrl+X cuts, Ctrl+V pastes at the caret.
  Xdotool("key ctrl+c");
  EXPECT_TRUE(WaitFor([&] {
    // The timeout stops xclip from blocking the test if no selection owner answers.
    return CommandOutput("timeout 5 xclip -o -selection clipboard -display " + server_->displayName()) == "2";
  }));
  Xdotool("key --delay 30 ctrl+x");
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit).empty(); }));
  Xdotool("type --delay 30 '17'");
  // Left puts the caret between 1 and 7, so pasting the 2 that was cut gives 127.
  Xdotool("key --delay 30 Left ctrl+v");
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == u"127"; }));
}

TEST_F(WindowControlsTest, DialogKeysMoveTheFocusAmongTabStopsAndClick) {
  const HWND edit = Control(u"EDIT", u"1", WS_TABSTOP, 10, 10, 100, 24, 1);
  const HWND hidden = Control(u"BUTTON", u"hidden", WS_TABSTOP, 10, 40, 80, 24, 2);
  const HWND disabled = Control(u"BUTTON", u"off", WS_TABSTOP | WS_DISABLED, 100, 40, 80, 24, 3);
  const HWND notStop = Control(u"BUTTON", u"skip", 0, 190, 40, 80, 24, 4);
  const HWND button = Control(u"BUTTON", u"go", WS_TABSTOP, 280, 40, 80, 24, 5);
  ui_->Run([&] {
    ShowWindow(hidden, SW_HIDE);
    // Tab order follows creation order and skips the hidden button, the disabled one and the one
    // without WS_TABSTOP. That leaves edit and button, so moving forward from the last or backward
    // from the first wraps around.
    EXPECT_EQ(GetNextDlgTabItem(parent_, edit, FALSE), button);
    EXPECT_EQ(GetNextDlgTabItem(parent_, button, FALSE), edit);
    EXPECT_EQ(GetNextDlgTabItem(parent_, edit, TRUE), button);
    EXPECT_EQ(GetNextDlgTabItem(parent_, notStop, FALSE), edit);
    SetForegroundWindow(parent_);
    SetFocus(edit);
  });
  (void)disabled;
  ui_->SetDialog(parent_);
  Xdotool("key Tab");
  ASSERT_TRUE(WaitFor([&] {
    HWND focus = nullptr;
    ui_->Run([&] { focus = GetFocus(); });
    return focus == button;
  }));
  // Tab showed the keyboard cues: the button draws its focus now.
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor([] { return Count(WM_COMMAND, MAKEWPARAM(5, BN_CLICKED)) == 1; }));
  Xdotool("key space");
  EXPECT_TRUE(WaitFor([] { return Count(WM_COMMAND, MAKEWPARAM(5, BN_CLICKED)) == 2; }));
  // shift+Tab returns to the edit, where Return has no focused button to click and is reported as
  // IDOK. Escape is reported as IDCANCEL wherever the focus is.
  Xdotool("key shift+Tab Return Escape");
  EXPECT_TRUE(WaitFor([] { return Count(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)) == 1; }));
  EXPECT_TRUE(WaitFor([] { return Count(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)) == 1; }));
  ui_->SetDialog(nullptr);
}

TEST_F(WindowControlsTest, DrawnMessageBoxWaitsForItsButtonsAndScriptedAnswersReturnAtOnce) {
  // No message box button has the id -1, so it marks an answer that has not come yet.
  std::atomic<int> answer{-1};
  // Without a mode the first button answers at once, a scripted answer wins.
  ui_->Run([&] { answer = MessageBoxW(parent_, u"Replace?", u"Brindle", MB_YESNO); });
  EXPECT_EQ(answer.load(), IDYES);
  {
    // The temporary stream closes at the end of this statement, so the answer is on disk before
    // the next box is asked for.
    std::ofstream(platform::MachineFolder("user32/answers") + "/MessageBoxW") << IDNO;
  }
  ui_->Run([&] { answer = MessageBoxW(parent_, u"Replace?", u"Brindle", MB_YESNO); });
  EXPECT_EQ(answer.load(), IDNO);

  // From here boxes are drawn and wait for input, so each MessageBoxW call below blocks the UI
  // thread's task until a button is chosen.
  std::ofstream(platform::MachineFolder("user32") + "/message-boxes") << "modal\n";
  // Return takes the first button, Escape cancels, and Tab moves from Yes to No before Return
  // presses it.
  for (const auto& [keys, type, expected] : std::vector<std::tuple<std::string, UINT, int>>{
           {"Return", MB_OK, IDOK}, {"Escape", MB_OKCANCEL, IDCANCEL}, {"Tab Return", MB_YESNO, IDNO}}) {
    SCOPED_TRACE(keys);
    answer = -1;
    // The box's loop runs inside the posted task; the test thread does not wait for it.
    PostMessageW(parent_, WM_NULL, 0, 0);
    // Run does not return until the box is answered, so a second thread waits in it while the test
    // thread sends the keys. The type = type capture copies the value, since C++17 lambdas cannot
    // capture a structured binding directly.
    std::thread asker([&] { ui_->Run([&, type = type] { answer = MessageBoxW(parent_, u"Line one\nLine two", u"Brindle", type); }); });
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(u"BrindleMessageBox", nullptr)) != nullptr; }));
    // The keys must wait until the box is visible, or they would go to whatever window has the
    // focus.
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(box) != FALSE; }));
    // The owner is disabled while the box is open and must be enabled again once the answer is
    // back.
    EXPECT_FALSE(IsWindowEnabled(parent_));
    Xdotool("key --delay 50 " + keys);
    ASSERT_TRUE(WaitFor([&] { return answer.load() != -1; }));
    asker.join();
    EXPECT_EQ(answer.load(), expected);
    EXPECT_TRUE(IsWindowEnabled(parent_));
    EXPECT_FALSE(IsWindow(box));
  }
  // A click on a button answers with its id.
  answer = -1;
  std::thread asker([&] { ui_->Run([&] { answer = MessageBoxW(parent_, u"Retry?", u"Brindle", MB_RETRYCANCEL); }); });
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(u"BrindleMessageBox", nullptr)) != nullptr; }));
  HWND retry = nullptr;
  // The button must exist and be visible before its centre is measured and clicked.
  ASSERT_TRUE(WaitFor([&] { return (retry = GetDlgItem(box, IDRETRY)) != nullptr && IsWindowVisible(retry); }));
  ClickAt(Centre(retry));
  ASSERT_TRUE(WaitFor([&] { return answer.load() != -1; }));
  asker.join();
  EXPECT_EQ(answer.load(), IDRETRY);
}

}  // namespace
}  // namespace brindle::test
