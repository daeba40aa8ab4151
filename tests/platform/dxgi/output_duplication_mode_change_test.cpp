// Desktop duplication across a mode change on a real RandR server (Xorg with the dummy driver): as
// on Windows, the change loses the duplications that saw it, once; the duplication made after it
// delivers its first frame and then waits for new content, though RandR still holds notices of
// the change for the connection it speaks over.
#include <gtest/gtest.h>

#include "platform/d3d11/d3d11.h"
#include "platform/wrl/client.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/xorg_dummy_server.h"

namespace {

using Microsoft::WRL::ComPtr;

// The first output of the display topology, and a device on its adapter.
bool OpenOutput(ComPtr<IDXGIOutput1>& output, ComPtr<ID3D11Device>& device) {
  output.Reset();
  device.Reset();
  ComPtr<IDXGIFactory1> factory;
  ComPtr<IDXGIAdapter1> adapter;
  ComPtr<IDXGIOutput> plain;
  return CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())) == S_OK &&
         factory->EnumAdapters1(0, adapter.GetAddressOf()) == S_OK &&
         adapter->EnumOutputs(0, plain.GetAddressOf()) == S_OK && plain.As(&output) == S_OK &&
         D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                           0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr) == S_OK;
}

TEST(OutputDuplicationModeChange, TheDuplicationMadeAfterAModeChangeIsNotLostByIt) {
  brindle::test::ScopedMachineRoot root;
  brindle::test::XorgDummyServer server;
  if (!server.started()) GTEST_SKIP() << "no Xorg with the dummy driver";
  ASSERT_TRUE(server.ShowOutput("DUMMY0", {{1024, 768, 60}, {800, 600, 60}}, true));
  brindle::test::ScopedVariable display("DISPLAY", server.displayName());
  brindle::test::SetDesktopDisplay("Default", server.displayName());

  ComPtr<IDXGIOutput1> output;
  ComPtr<ID3D11Device> device;
  ASSERT_TRUE(OpenOutput(output, device));
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  frame.Reset();

  server.Xrandr("--output DUMMY0 --mode 800x600_60");
  ASSERT_EQ(server.CurrentMode("DUMMY0"), "800x600_60");
  EXPECT_EQ(duplication->AcquireNextFrame(2000, &info, frame.GetAddressOf()), DXGI_ERROR_ACCESS_LOST);
  duplication.Reset();

  ASSERT_TRUE(OpenOutput(output, device));
  DXGI_OUTPUT_DESC desc{};
  ASSERT_EQ(output->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.DesktopCoordinates.right - desc.DesktopCoordinates.left, 800);
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  frame.Reset();
  EXPECT_EQ(duplication->AcquireNextFrame(100, &info, frame.GetAddressOf()), DXGI_ERROR_WAIT_TIMEOUT)
      << "nothing changed since its first frame";
}

}  // namespace
