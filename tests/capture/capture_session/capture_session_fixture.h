// A capture session on an Xvfb of its own: one 320 x 240 display that Default and Winlogon both
// show, a painter for its root window, and readers of the session's NV12 frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_session/capture_session.h"
#include "capture/displays/display_list.h"
#include "foundation/input_desktop.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/kernel32/test_clock.h"
#include "tests/support/capture_model.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace brindle {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// BT.709 limited-range luma of an sRGB colour, as the shader computes it.
inline double ExpectedLuma(unsigned rgb) {
  const double r = ((rgb >> 16) & 255) / 255.0;
  const double g = ((rgb >> 8) & 255) / 255.0;
  const double b = (rgb & 255) / 255.0;
  return 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
}

// One lock-screen case: the account, the capture model and the back ends it leads to.
struct SecureCase {
  const char* name;
  bool localSystem;
  std::vector<std::string> model;
  const char* firstBackend;   // right after Create
  bool needsGrace;            // frames only after the 2-second grace
  const char* framesBackend;  // once frames come
};

class CaptureSessionTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server.started());
    test::SetDesktopNames({"Default", "Winlogon"});
    test::SetDesktopDisplay("Default", server.displayName());
    test::SetDesktopDisplay("Winlogon", server.displayName());
    painter = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(painter, nullptr);
    Fill(0, 0, kWidth, kHeight, 0x204060);
  }
  void TearDown() override {
    // The test thread may have moved to the lock screen; the next test starts on Default.
    test::SetInputDesktop("Default");
    AttachToInputDesktop();
    platform::ResetTestClock();
    if (painter != nullptr) XCloseDisplay(painter);
  }

  void Fill(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);
    XSetForeground(painter, gc, rgb);
    XFillRectangle(painter, DefaultRootWindow(painter), gc, x, y, width, height);
    XFreeGC(painter, gc);
    XSync(painter, False);
  }

  static DisplayInfo FirstDisplay() {
    const std::vector<DisplayInfo> displays = EnumerateDisplays();
    EXPECT_FALSE(displays.empty());
    return displays.empty() ? DisplayInfo{} : displays.front();
  }

  std::unique_ptr<CaptureSession> Open(const DisplayInfo& display, std::string* error = nullptr) {
    std::string ignored;
    std::string* text = error != nullptr ? error : &ignored;
    auto session = CaptureSession::Create(display, text, 0, 0);
    if (!session && error == nullptr) ADD_FAILURE() << "Create failed: " << *text;
    return session;
  }

  // The luma at (x, y) of the session's last frame.
  static int LumaAt(const CaptureSession& session, int x, int y) {
    if (session.CpuOutput()) return session.CpuNv12()[static_cast<std::size_t>(y) * session.OutputWidth() + x];
    platform::TextureBytes bytes;
    EXPECT_TRUE(platform::TextureBytesOf(session.Nv12Texture(), bytes));
    return bytes.data[static_cast<std::size_t>(y) * bytes.rowPitch + x];
  }

  // Calls CaptureFrame until it gives something other than 0, for at most `calls` calls.
  static int NextResult(CaptureSession& session, int calls, bool showCursor, std::string* error) {
    int result = 0;
    for (int i = 0; i < calls && result == 0; ++i) result = session.CaptureFrame(20, showCursor, error);
    return result;
  }

  // A session opened on the lock screen, as the case says, and the back end of its frames.
  void CheckSecureBackEnd(const SecureCase& c) {
    test::WriteCaptureModel(c.model);
    test::ScopedVariable system = test::ScopedAccountMark(platform::kLocalSystemVariable, c.localSystem);
    test::SetInputDesktop("Winlogon");
    ASSERT_TRUE(AttachToInputDesktop().onInputDesktop);
    auto session = Open(FirstDisplay());
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->BackendName(), c.firstBackend);
    std::string error;
    if (c.needsGrace) {
      EXPECT_EQ(session->CaptureFrame(20, false, &error), kCaptureNothingNew);
      platform::AdvanceTestClock(2100);
    }
    ASSERT_EQ(NextResult(*session, 10, false, &error), kCaptureNewFrame) << error;
    EXPECT_STREQ(session->BackendName(), c.framesBackend);
    EXPECT_NEAR(LumaAt(*session, 10, 10), ExpectedLuma(0x204060), 1.0);
  }

  test::ScopedMachineRoot root;
  test::XvfbServer server{{.width = kWidth, .height = kHeight}};
  test::ScopedVariable display{"DISPLAY", server.displayName()};
  Display* painter = nullptr;
};


}  // namespace brindle
