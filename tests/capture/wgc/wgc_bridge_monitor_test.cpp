// A monitor that does not start at the desktop's origin, through the capture bridge, on Xorg with
// the dummy driver and two lit outputs: its frames equal ffmpeg's x11grab of the same region of
// the desktop, pixel for pixel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "capture/displays/display_list.h"
#include "capture/wgc/wgc_bridge_client.h"
#include "capture/wgc/wgc_bridge_protocol.h"
#include "capture/wgc/wgc_bridge_server.h"
#include "platform/windows.h"
#include "tests/capture/wgc/bridge_frames.h"
#include "tests/capture/wgc/x_test_pattern.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// The right monitor covers x 640 to 959 and y 0 to 239 of the desktop. The two sizes differ, so a
// frame taken from the wrong monitor cannot pass for the right one.
constexpr test::DummyMode kLeftMonitor{640, 480, 60};
constexpr test::DummyMode kRightMonitor{320, 240, 60};

TEST(WgcBridgeMonitorTest, AMonitorRightOfAnotherEqualsFfmpegsGrabOfItsRegion) {
  test::ScopedMachineRoot machine;
  test::XorgDummyServer server;
  ASSERT_TRUE(server.started());
  test::ScopedVariable display("DISPLAY", server.displayName());
  ASSERT_TRUE(server.ShowOutput("DUMMY1", {kLeftMonitor}, true));
  ASSERT_TRUE(server.ShowOutput("DUMMY2", {kRightMonitor}, false));
  ASSERT_EQ(server.ListedMonitor("DUMMY2"), "DUMMY2 320x240+640+0");
  test::SetDesktopDisplay("Default", server.displayName());
  std::filesystem::create_directories(machine.path() / "capture");
  std::ofstream(machine.path() / "capture" / "wgc") << "registered\n";

  DisplayInfo right;
  // The monitor is picked by its left edge, 640. If none matches, `right` keeps its null adapter,
  // and the assertion after the loop stops the test before the adapter is used.
  for (const DisplayInfo& info : EnumerateDisplays()) {
    if (info.desktopRect.left == kLeftMonitor.width) right = info;
  }
  ASSERT_NE(right.adapter.Get(), nullptr);
  ASSERT_EQ(right.desktopRect.top, 0);
  ASSERT_EQ(right.desktopRect.right - right.desktopRect.left, kRightMonitor.width);
  ASSERT_EQ(right.desktopRect.bottom - right.desktopRect.top, kRightMonitor.height);
  ComPtr<ID3D11Device> device;
  // Direct3D accepts an explicit adapter only together with D3D_DRIVER_TYPE_UNKNOWN; another
  // driver type makes the call fail.
  ASSERT_EQ(D3D11CreateDevice(right.adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                              nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
            S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(right.adapter->GetDesc1(&desc), S_OK);
  // HighPart is signed. It goes through a 32-bit unsigned type first, or a negative value would
  // carry its sign into the upper half when widened.
  const std::uint64_t luid = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)) << 32) |
                             desc.AdapterLuid.LowPart;

  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  const std::u16string pipe = WgcBridgePipeName(session);
  std::atomic<bool> stop{false};
  std::thread tray([&] { RunWgcBridgeServer(stop); });
  // From here on every way out has to call this: destroying a thread that was not joined ends the
  // whole process. That is why the steps below collect their outcome in `still`, and the
  // assertions wait until the thread has been joined.
  const auto stopTray = [&] {
    stop = true;
    tray.join();
  };
  // WaitNamedPipeW fails at once while no instance of the pipe exists, so it has to be polled
  // until the server thread has created one.
  if (!test::WaitUntil([&] { return WaitNamedPipeW(pipe.c_str(), 0) != FALSE; }, std::chrono::seconds(10))) {
    stopTray();
    FAIL() << "the tray's pipe never appeared";
  }

  int status = -1;
  auto client =
      test::ConnectWgcBridgeWithin5s(device.Get(), luid, right.gdiName, kRightMonitor.width, kRightMonitor.height, &status);
  std::vector<std::uint32_t> pixels, grab;
  // A first still picture is awaited before painting, so the bridge is known to deliver. The
  // second call overwrites `pixels` with the painted screen. The && chain also keeps a null client
  // from being dereferenced.
  bool still =
      client != nullptr && test::BridgeFrameOnceStill(*client, kRightMonitor.width, kRightMonitor.height, pixels);
  // The pattern follows the desktop's coordinates, so the left monitor's picture differs from it.
  still = still && test::PaintTestPattern(server.displayName(), kLeftMonitor.width + kRightMonitor.width,
                                          kLeftMonitor.height, 0) &&
          test::BridgeFrameOnceStill(*client, kRightMonitor.width, kRightMonitor.height, pixels);
  // Grabbed while the painted screen is still standing, from x 640 on, so both pictures show the
  // same content.
  if (still) {
    grab = test::GrabWithFfmpeg(server.displayName(), kLeftMonitor.width, 0, kRightMonitor.width, kRightMonitor.height);
  }
  // The client is released while the tray still runs; only then is the tray told to stop.
  client.reset();
  stopTray();
  ASSERT_TRUE(still) << "status " << status;
  ASSERT_EQ(grab.size(), pixels.size());
  // The bridge's frames are opaque; ffmpeg's alpha byte is whatever the 24-bit server's padding
  // turns into, so only the colour is compared.
  int oracleWrong = 0, bridgeWrong = 0;
  std::size_t first = 0;
  // Counting down leaves the lowest wrong index in `first`, and testing before the decrement ends
  // the loop at 0 without wrapping. Index 325 is x 5 of row 1 in the frame, so x 645, y 1 on the
  // desktop.
  for (std::size_t i = pixels.size(); i-- > 0;) {
    const int x = static_cast<int>(i % kRightMonitor.width) + kLeftMonitor.width;
    const int y = static_cast<int>(i / kRightMonitor.width);
    if ((grab[i] & 0xffffffu) != test::TestPatternColour(x, y, 0)) ++oracleWrong;
    if ((pixels[i] & 0xffffffu) != (grab[i] & 0xffffffu)) {
      ++bridgeWrong;
      first = i;
    }
  }
  // ffmpeg's picture is checked against the computed pattern first. If the oracle were wrong, a
  // comparison with it would say nothing about the bridge.
  ASSERT_EQ(oracleWrong, 0) << "ffmpeg's grab is not the pattern";
  EXPECT_EQ(bridgeWrong, 0) << "first at x " << first % kRightMonitor.width << ", y " << first / kRightMonitor.width
                            << ": bridge " << std::hex << pixels[first] << ", ffmpeg " << grab[first];
}

}  // namespace
}  // namespace brindle
