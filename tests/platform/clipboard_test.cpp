// Global memory and the clipboard's documented results: stale handles refused, one opener at a
// time, data only between open and close, the block owned by the clipboard once set, and the text
// served to another X client (xclip) from the owner's message loop, with the claim's time and
// several targets in one request as ICCCM asks.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "platform/user32/clipboard_test_hooks.h"
#include "platform/windows.h"
#include "tests/platform/selection_requestor.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace {

LRESULT QuitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

HGLOBAL TextBlock(const std::u16string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

TEST(GlobalMemoryTest, HandlesAreCheckedAndLocksCounted) {
  EXPECT_EQ(GlobalAlloc(0, 8), nullptr);  // fixed blocks are not offered
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[15], 0);
  EXPECT_NE(GlobalLock(block), nullptr);
  EXPECT_TRUE(GlobalUnlock(block));  // still locked once
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(block), block);
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuitOnDestroy;
    windowClass.lpszClassName = u"ClipboardTest";
    RegisterClassW(&windowClass);
  }

  brindle::test::XvfbServer xvfb_;
  brindle::test::ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
};

TEST_F(ClipboardTest, OneOpenerAndDataOnlyWhileOpen) {
  const HWND window = CreateWindowExW(0, u"ClipboardTest", u"c", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HGLOBAL block = TextBlock(u"x");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  brindle::platform::SetClipboardBusyForTest(true);
  EXPECT_FALSE(OpenClipboard(window));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  brindle::platform::SetClipboardBusyForTest(false);
  ASSERT_TRUE(OpenClipboard(window));
  EXPECT_FALSE(OpenClipboard(window));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(2 /* CF_BITMAP */, block), nullptr);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  // Emptying frees the block the clipboard owned.
  ASSERT_TRUE(OpenClipboard(window));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalSize(block), 0u);
  DestroyWindow(window);
}

// The owner of the text, on a thread with a message loop of its own until closed.
class TextOwner {
 public:
  explicit TextOwner(const std::u16string& text) {
    std::promise<HWND> made;
    thread_ = std::thread([&made, text] {
      const HWND window =
          CreateWindowExW(0, u"ClipboardTest", u"c", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(OpenClipboard(window));
      EmptyClipboard();
      SetClipboardData(CF_UNICODETEXT, TextBlock(text));
      CloseClipboard();
      made.set_value(window);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    window_ = made.get_future().get();
  }
  ~TextOwner() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
};

TEST_F(ClipboardTest, TimestampAndMultipleAnswerAsIcccmAsks) {
  brindle::test::SelectionRequestor requestor(xvfb_.displayName());
  ASSERT_TRUE(requestor.ok());
  const std::uint32_t before = requestor.ServerTime();
  TextOwner owner(u"several");
  const std::uint32_t after = requestor.ServerTime();
  ASSERT_NE(before, 0u);

  // The claim's own server time, not CurrentTime (0).
  const auto stamp = requestor.Convert("TIMESTAMP");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->type, "INTEGER");
  ASSERT_EQ(stamp->items.size(), 1u);
  EXPECT_GE(stamp->items[0], before);
  EXPECT_LE(stamp->items[0], after);

  // Every pair converted into its own property; the unknown target and a nested MULTIPLE are
  // marked refused, and the request as a whole still succeeds.
  const auto replies = requestor.ConvertMultiple({"UTF8_STRING", "TIMESTAMP", "application/x-unknown", "MULTIPLE"});
  ASSERT_TRUE(replies.has_value());
  ASSERT_EQ(replies->size(), 4u);
  ASSERT_TRUE((*replies)[0].has_value());
  EXPECT_EQ((*replies)[0]->type, "UTF8_STRING");
  EXPECT_EQ((*replies)[0]->bytes, "several");
  ASSERT_TRUE((*replies)[1].has_value());
  EXPECT_EQ((*replies)[1]->items, stamp->items);
  EXPECT_FALSE((*replies)[2].has_value());
  EXPECT_FALSE((*replies)[3].has_value());

  // A MULTIPLE request without a property has no pairs to read: refused.
  EXPECT_FALSE(requestor.Convert("MULTIPLE").has_value());
}

TEST_F(ClipboardTest, AnotherClientReadsTheTextFromTheOwnersLoop) {
  TextOwner owner(u"caf\u00E9 \u00B7 link");
  EXPECT_EQ(CommandOutput("timeout 10 xclip -o -selection clipboard -display " + xvfb_.displayName()),
            "caf\xC3\xA9 \xC2\xB7 link");
  EXPECT_EQ(CommandOutput("timeout 10 xclip -o -selection clipboard -t TARGETS -display " +
                                         xvfb_.displayName()),
            "TARGETS\nTIMESTAMP\nMULTIPLE\nUTF8_STRING\nSTRING\nTEXT\n");
}

}  // namespace
