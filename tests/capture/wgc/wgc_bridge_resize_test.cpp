// A real mode change of the captured monitor on Xorg with the dummy driver (`xrandr --mode`, the
// oracle of the new size): the tray answers "resized", the host sees the monitor's new size and
// its next connection carries the screen at that size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "capture/capture_session/capture_session.h"
#include "capture/displays/display_list.h"
#include "capture/wgc/wgc_bridge_client.h"
#include "capture/wgc/wgc_bridge_protocol.h"
#include "capture/wgc/wgc_bridge_server.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "tests/capture/wgc/bridge_frames.h"
#include "tests/support/desktop_model.h"
#include "tests/support/root_painter.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// Width and height both change, so a size left over from before the switch is noticed in either
// direction.
constexpr test::DummyMode kBefore{640, 480, 60};
constexpr test::DummyMode kAfter{800, 600, 60};

// The tray's server runs on a thread of the test process and the test body plays the host. They
// meet only at the named pipe and at `stop_`.
class WgcBridgeResizeTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::XorgDummyServer>();
    ASSERT_TRUE(server_->started());
    display_ = std::make_unique<test::ScopedVariable>("DISPLAY", server_->displayName());
    ASSERT_TRUE(server_->ShowOutput("DUMMY1", {kBefore, kAfter}, true));
    test::SetDesktopDisplay("Default", server_->displayName());
    std::filesystem::create_directories(machine_.path() / "capture");
    std::ofstream(machine_.path() / "capture" / "wgc") << "registered\n";
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const std::u16string pipe = WgcBridgePipeName(session);
    // Started only after DISPLAY, the desktop and the capture marker are in place, so the server
    // finds them from its first moment. The wait that follows makes sure a test does not try to
    // connect before the pipe exists.
    serverThread_ = std::thread([this] { RunWgcBridgeServer(stop_); });
    ASSERT_TRUE(test::WaitUntil([&] { return WaitNamedPipeW(pipe.c_str(), 0) != FALSE; }, std::chrono::seconds(10)));
  }
  // GoogleTest calls TearDown even after a fatal failure in SetUp, when the thread may not have
  // been started; hence the check for joinable. The join also has to come before the members the
  // thread uses are destroyed.
  void TearDown() override {
    stop_ = true;
    if (serverThread_.joinable()) serverThread_.join();
  }

  // The one display of the desktop, as the host's display list has it now.
  static DisplayInfo Captured() {
    const std::vector<DisplayInfo> displays = EnumerateDisplays();
    return displays.size() == 1 ? displays.front() : DisplayInfo{};
  }
  static int Width(const DisplayInfo& display) { return display.desktopRect.right - display.desktopRect.left; }
  static int Height(const DisplayInfo& display) { return display.desktopRect.bottom - display.desktopRect.top; }

  // xrandr prints nothing when it succeeds, and the mode is then read back. A failed ASSERT leaves
  // only this helper, not the test that called it; the tests' own size checks catch that case.
  void SwitchMode(const test::DummyMode& mode) {
    EXPECT_EQ(server_->Xrandr("--output DUMMY1 --mode " + test::DummyModeName(mode)), "");
    ASSERT_EQ(server_->CurrentMode("DUMMY1"), test::DummyModeName(mode));
  }

  test::ScopedMachineRoot machine_;
  std::unique_ptr<test::XorgDummyServer> server_;
  std::unique_ptr<test::ScopedVariable> display_;
  std::atomic<bool> stop_{false};
  std::thread serverThread_;
};

// The high half is made unsigned before it is widened, so that its sign cannot spread. HighPart 1
// with LowPart 2 gives 0x100000002.
std::uint64_t LuidValue(IDXGIAdapter1* adapter) {
  DXGI_ADAPTER_DESC1 desc{};
  adapter->GetDesc1(&desc);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)) << 32) |
         desc.AdapterLuid.LowPart;
}

// The bridge's own words: message 3 after the switch, then a connection at the new size whose
// frames hold the screen painted after it, to the last pixel.
TEST_F(WgcBridgeResizeTest, TheTrayAnswersResizedAndTheNewSizeConnects) {
  const DisplayInfo before = Captured();
  ASSERT_EQ(Width(before), kBefore.width);
  ASSERT_EQ(Height(before), kBefore.height);
  ComPtr<ID3D11Device> device;
  ASSERT_EQ(D3D11CreateDevice(before.adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                              nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
            S_OK);
  const std::uint64_t luid = LuidValue(before.adapter.Get());
  int status = -1;
  auto client = test::ConnectWgcBridgeWithin5s(device.Get(), luid, before.gdiName, kBefore.width, kBefore.height, &status);
  ASSERT_NE(client, nullptr);
  // Waits through "no frame" answers, at most 50 x 100 ms = 5 s, and returns the first other
  // result. If nothing came at all, the result is still kWgcBridgeNoFrame.
  const auto next = [](WgcBridgeClient& bridge, const std::function<bool(ID3D11Texture2D*)>& onFrame) {
    int result = kWgcBridgeNoFrame;
    for (int attempt = 0; attempt < 50 && result == kWgcBridgeNoFrame; ++attempt) {
      result = WaitWgcBridgeFrame(bridge, 100, false, onFrame);
    }
    return result;
  };
  // One frame at the old size first, so that the later "resized" is the answer of a connection
  // that was working.
  ASSERT_EQ(next(*client, [](ID3D11Texture2D*) { return true; }), kWgcBridgeFrame);

  SwitchMode(kAfter);
  int result = kWgcBridgeFrame;
  // Frames captured before the switch may still be on their way, so up to 20 of them are passed
  // over until another answer comes.
  for (int attempt = 0; attempt < 20 && result == kWgcBridgeFrame; ++attempt) {
    result = next(*client, [](ID3D11Texture2D*) { return true; });
  }
  EXPECT_EQ(result, kWgcBridgeResized);

  const DisplayInfo after = Captured();
  ASSERT_EQ(Width(after), kAfter.width);
  ASSERT_EQ(Height(after), kAfter.height);
  // The device and the adapter's LUID are used again; only the size and the name come from the new
  // list. The assignment drops the old client after the new connection has been made, not before.
  client = test::ConnectWgcBridgeWithin5s(device.Get(), luid, after.gdiName, kAfter.width, kAfter.height, &status);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(test::FillRootRect(server_->displayName(), 0, 0, kAfter.width, kAfter.height, 0x6040a0));
  // The first frames may show the screen as it was before the paint, so up to 20 are looked at.
  // Each must arrive and have the new size, but only one has to carry the colour.
  bool painted = false;
  for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
    ASSERT_EQ(next(*client,
                   [&](ID3D11Texture2D* shared) {
                     D3D11_TEXTURE2D_DESC desc{};
                     shared->GetDesc(&desc);
                     EXPECT_EQ(desc.Width, static_cast<UINT>(kAfter.width));
                     EXPECT_EQ(desc.Height, static_cast<UINT>(kAfter.height));
                     platform::TextureBytes bytes;
                     if (!platform::TextureBytesOf(shared, bytes)) return false;
                     std::uint32_t first = 0, last = 0;
                     std::memcpy(&first, bytes.data, 4);
                     // The last pixel lies at 599 * rowPitch + 799 * 4. It is outside the old 640
                     // x 480 area, so a picture still drawn at the old size would not reach it.
                     std::memcpy(&last, bytes.data + static_cast<std::size_t>(kAfter.height - 1) * bytes.rowPitch +
                                            static_cast<std::size_t>(kAfter.width - 1) * 4,
                                 4);
                     // The painted 0x6040a0 with an opaque alpha byte in front. In memory the
                     // bytes are a0 40 60 ff, which is BGRA read as a little-endian number.
                     painted = first == 0xff6040a0u && last == 0xff6040a0u;
                     return true;
                   }),
              kWgcBridgeFrame);
  }
  EXPECT_TRUE(painted);
}

// The host's capture session, as the capture worker drives it: the switch makes it ask to be
// re-created, and the session made from the refreshed display list runs at the new size, over the
// bridge and, with a tray that lacks the capture classes, over desktop duplication.
TEST_F(WgcBridgeResizeTest, TheHostsCaptureReconnectsAtTheNewSize) {
  for (const char* backend : {"wgc_bridge", "dxgi"}) {
    SCOPED_TRACE(backend);
    // Opening the stream empties the file, so "dxgi" leaves it without the word and the tray
    // counts as lacking the capture classes. It is written before the session is created, which is
    // when the backend gets chosen.
    std::ofstream(machine_.path() / "capture" / "wgc") << (backend == std::string("dxgi") ? "" : "registered\n");
    // The second round starts with the monitor still at 800 x 600 from the first, so the old mode
    // has to be set again.
    SwitchMode(kBefore);
    const DisplayInfo before = Captured();
    ASSERT_EQ(Width(before), kBefore.width);
    std::string error;
    auto session = CaptureSession::Create(before, &error, kBefore.width, kBefore.height);
    ASSERT_NE(session, nullptr) << error;
    // Makes up to 100 calls with a wait of 50 ms and passes over results other than the wanted
    // one. An error ends it early, with the session's text left in `error` for the assertion's
    // message.
    const auto captureUntil = [&](CaptureSession& capture, int wanted) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        const int result = capture.CaptureFrame(50, false, &error);
        if (result == wanted) return true;
        if (result == kCaptureError) return false;
      }
      return false;
    };
    ASSERT_TRUE(captureUntil(*session, kCaptureNewFrame)) << error;
    // A session that quietly fell back to the other backend would capture just as well, so the
    // name is checked, and checked again after the reconnect.
    EXPECT_STREQ(session->BackendName(), backend);

    SwitchMode(kAfter);
    EXPECT_TRUE(captureUntil(*session, kCaptureRecreate)) << error;
    // The old session is gone before the next one is created. Assigning directly would build the
    // new one while the old one still held the display.
    session.reset();

    const DisplayInfo after = Captured();
    // The id must survive the mode change, since it is what ties the refreshed list entry to the
    // display captured before.
    EXPECT_EQ(after.id, before.id);
    ASSERT_EQ(Width(after), kAfter.width);
    ASSERT_EQ(Height(after), kAfter.height);
    session = CaptureSession::Create(after, &error, kAfter.width, kAfter.height);
    ASSERT_NE(session, nullptr) << error;
    ASSERT_TRUE(captureUntil(*session, kCaptureNewFrame)) << error;
    // A still screen need not give another frame, so a small square is painted to cause one. This
    // shows that the new session follows changes and does not just deliver its first picture.
    ASSERT_TRUE(test::FillRootRect(server_->displayName(), 0, 0, 16, 16, 0x102030));
    EXPECT_TRUE(captureUntil(*session, kCaptureNewFrame)) << error;
    EXPECT_STREQ(session->BackendName(), backend);
    EXPECT_EQ(session->OutputWidth(), kAfter.width);
    EXPECT_EQ(session->OutputHeight(), kAfter.height);
  }
}

}  // namespace
}  // namespace brindle
