// Window subclass chains: the newest subclass sees a message first, DefSubclassProc passes it
// down to the window's own procedure, removal gives the procedure back, and WM_NCDESTROY drops
// the chain.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/comctl32/commctrl.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

std::string gTrail;

LRESULT OwnProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) gTrail += "own;";
  return message == WM_APP ? 7 : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Outer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  if (message == WM_APP) gTrail += "outer" + std::to_string(id) + ":" + std::to_string(data) + ";";
  if (message == WM_NCDESTROY) gTrail += "outer-ncdestroy;";
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT Inner(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_APP) {
    gTrail += "inner;";
    // A message sent from inside the chain starts it again at the top.
    if (wParam == 1) SendMessageW(window, WM_APP, 0, 0);
  }
  return DefSubclassProc(window, message, wParam, lParam) + (message == WM_APP ? 100 : 0);
}

TEST(SubclassTest, ChainRunsNewestFirstDownToTheWindowsOwnProcedure) {
  XvfbServer server({.width = 320, .height = 240});
  ASSERT_TRUE(server.started());
  ScopedMachineRoot machine;
  ScopedVariable display("DISPLAY", server.displayName());
  std::thread([] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OwnProc;
    windowClass.lpszClassName = u"SubclassTest";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, u"SubclassTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(SetWindowSubclass(window, Inner, 1, 0));
    ASSERT_TRUE(SetWindowSubclass(window, Outer, 2, 5));
    // Setting a pair again only changes its data.
    ASSERT_TRUE(SetWindowSubclass(window, Outer, 2, 6));
    DWORD_PTR data = 0;
    EXPECT_TRUE(GetWindowSubclass(window, Outer, 2, &data));
    EXPECT_EQ(data, 6u);
    EXPECT_FALSE(GetWindowSubclass(window, Outer, 3, &data));

    gTrail.clear();
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 107);
    EXPECT_EQ(gTrail, "outer2:6;inner;own;");
    gTrail.clear();
    SendMessageW(window, WM_APP, 1, 0);
    EXPECT_EQ(gTrail, "outer2:6;inner;outer2:6;inner;own;own;");

    EXPECT_TRUE(RemoveWindowSubclass(window, Inner, 1));
    EXPECT_FALSE(RemoveWindowSubclass(window, Inner, 1));
    gTrail.clear();
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 7);
    EXPECT_EQ(gTrail, "outer2:6;own;");
    EXPECT_TRUE(RemoveWindowSubclass(window, Outer, 2));
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OwnProc));

    ASSERT_TRUE(SetWindowSubclass(window, Outer, 2, 0));
    gTrail.clear();
    DestroyWindow(window);
    EXPECT_EQ(gTrail, "outer-ncdestroy;");
    EXPECT_FALSE(GetWindowSubclass(window, Outer, 2, &data));
  }).join();
}

}  // namespace
}  // namespace brindle::test
