// Desktop duplication against a real X server: the first frame at once, XDamage deciding what is
// new, the pointer's updates, and each documented failure from its real cause (a second
// duplication, an unreleased frame, a desktop switch, a secure desktop without LocalSystem) or
// from the fault script.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/shader_kernels.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/wrl/client.h"
#include "tests/support/capture_model.h"
#include "tests/support/desktop_model.h"
#include "tests/support/display_fixture.h"
#include "tests/support/root_painter.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace {

using Microsoft::WRL::ComPtr;

class OutputDuplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started());
    Open();
  }

  // The first output of the display topology (the X server's RandR monitor, or a fixture).
  void Open() {
    brindle::test::SetDesktopDisplay("Default", server.displayName());
    brindle::test::SetDesktopDisplay("Winlogon", server.displayName());
    if (painter == nullptr) painter = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(painter, nullptr);
    Fill(0, 0, 320, 240, 0x204060);
    output.Reset();
    device.Reset();

    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
    ComPtr<IDXGIOutput> plain;
    ASSERT_EQ(adapter->EnumOutputs(0, plain.GetAddressOf()), S_OK);
    ASSERT_EQ(plain.As(&output), S_OK);
    ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
              S_OK);
  }
  void TearDown() override {
    if (painter != nullptr) XCloseDisplay(painter);
  }

  void Fill(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    ASSERT_TRUE(brindle::test::FillRootRect(server.displayName(), x, y, width, height, rgb));
  }

  static std::uint32_t PixelAt(IDXGIResource* resource, int x, int y) {
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(resource->QueryInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf())), S_OK);
    brindle::platform::TextureBytes bytes;
    EXPECT_TRUE(brindle::platform::TextureBytesOf(texture.Get(), bytes));
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes.data + y * bytes.rowPitch + x * 4, 4);
    return pixel & 0xFFFFFF;
  }

  brindle::test::ScopedMachineRoot root;
  brindle::test::XvfbServer server{{.width = 320, .height = 240}};
  brindle::test::ScopedVariable display{"DISPLAY", server.displayName()};
  Display* painter = nullptr;
  ComPtr<IDXGIOutput1> output;
  ComPtr<ID3D11Device> device;
};

TEST_F(OutputDuplicationTest, FirstFrameAtOnceThenOnlyWhatXDamageReports) {
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  ComPtr<IDXGIOutputDuplication> second;
  EXPECT_EQ(output->DuplicateOutput(device.Get(), second.GetAddressOf()), E_INVALIDARG);

  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  EXPECT_EQ(PixelAt(frame.Get(), 10, 10), 0x204060u);
  EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
  ComPtr<IDXGIResource> again;
  EXPECT_EQ(duplication->AcquireNextFrame(0, &info, again.GetAddressOf()), DXGI_ERROR_INVALID_CALL);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  EXPECT_EQ(duplication->ReleaseFrame(), DXGI_ERROR_INVALID_CALL);
  frame.Reset();

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(duplication->AcquireNextFrame(60, &info, frame.GetAddressOf()), DXGI_ERROR_WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(55));

  std::thread drawer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Fill(100, 100, 20, 20, 0xff0000);
  });
  const HRESULT drawn = duplication->AcquireNextFrame(2000, &info, frame.GetAddressOf());
  drawer.join();
  ASSERT_EQ(drawn, S_OK);
  EXPECT_EQ(PixelAt(frame.Get(), 105, 105), 0xff0000u);
  EXPECT_EQ(info.LastMouseUpdateTime.QuadPart, 0);  // the pointer did not move
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);

  // Once released, the output can be duplicated again.
  duplication.Reset();
  EXPECT_EQ(output->DuplicateOutput(device.Get(), second.GetAddressOf()), S_OK);
}

// The duplication speaks X over its opening thread's connection, which that thread gives up when
// it ends: a frame asked for afterwards from another thread, first or after frames, is a lost
// duplication, never a request on a connection that is no longer its own.
TEST_F(OutputDuplicationTest, AConnectionGivenUpWithItsThreadLosesTheDuplication) {
  for (const bool framesBefore : {false, true}) {
    SCOPED_TRACE(framesBefore ? "after a frame" : "first frame");
    ComPtr<IDXGIOutputDuplication> duplication;
    std::thread opener([&] {
      ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
      if (!framesBefore) return;
      DXGI_OUTDUPL_FRAME_INFO info{};
      ComPtr<IDXGIResource> frame;
      ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
      ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
    });
    opener.join();
    ASSERT_NE(duplication.Get(), nullptr);
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> frame;
    Fill(0, 0, 20, 20, 0xff0000);
    EXPECT_EQ(duplication->AcquireNextFrame(100, &info, frame.GetAddressOf()), DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(frame.Get(), nullptr);
    // Released, the output duplicates again on this thread.
    duplication.Reset();
    ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
    EXPECT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
    EXPECT_EQ(PixelAt(frame.Get(), 5, 5), 0xff0000u);
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
  }
}

TEST_F(OutputDuplicationTest, PointerMovesAreMouseUpdates) {
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  frame.Reset();
  XWarpPointer(painter, 0, DefaultRootWindow(painter), 0, 0, 0, 0, 50, 60);
  XSync(painter, False);
  ASSERT_EQ(duplication->AcquireNextFrame(1000, &info, frame.GetAddressOf()), S_OK);
  EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
  EXPECT_TRUE(info.PointerPosition.Visible);
  EXPECT_EQ(info.PointerPosition.Position.x, 50);
  EXPECT_EQ(info.PointerPosition.Position.y, 60);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
}

TEST_F(OutputDuplicationTest, DesktopsDecideAccess) {
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  brindle::test::SetInputDesktop("Winlogon");
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  EXPECT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), DXGI_ERROR_ACCESS_LOST);
  EXPECT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), DXGI_ERROR_ACCESS_LOST);
  duplication.Reset();

  EXPECT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), E_ACCESSDENIED);
  {
    auto system = brindle::test::ScopedAccountMark("BRINDLE_LOCAL_SYSTEM", true);
    ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
    EXPECT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
  }
}

TEST_F(OutputDuplicationTest, FaultScriptFailsTheNamedCall) {
  brindle::test::WriteCaptureModel({"fail AcquireNextFrame 0x887a0005 2", "fail DuplicateOutput 0x887a0022 1"});
  ComPtr<IDXGIOutputDuplication> duplication;
  EXPECT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  frame.Reset();
  EXPECT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), DXGI_ERROR_DEVICE_REMOVED);
}

// An HDR output delivers FP16 scRGB (or PQ when the model lists only that) made from the X image
// at the SDR white level, which the tone map of the conversion turns back into that image: within
// 1 everywhere for FP16; for 10-bit PQ, whose steps are too coarse for saturated colours near
// black after the return to BT.709, within 1 on greys.
TEST_F(OutputDuplicationTest, HdrFramesToneMapBackToTheXImage) {
  struct Case {
    const char* model;
    DXGI_FORMAT format;
    std::uint32_t mode;
    bool colours;
  };
  const Case cases[] = {{"hdr-formats 10 24 87", DXGI_FORMAT_R16G16B16A16_FLOAT, 1, true},
                        {"hdr-formats 24 87", DXGI_FORMAT_R10G10B10A2_UNORM, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    brindle::test::WriteDisplayFixture({"adapter 1 10de 0 GPU", "output \\\\.\\DISPLAY1 0 0 320 240 1 1 1 60 96 1",
                                        "path \\\\.\\DISPLAY1 1 1 0 2500"});
    brindle::test::WriteCaptureModel({c.model});
    Open();
    for (int i = 0; i < 16; ++i) {
      const unsigned long colour = c.colours ? (i * 16u) << 16 | (255 - i * 16u) << 8 | (i * 7u) : (i * 17u) * 0x010101u;
      Fill(i * 20, 0, 20, 240, colour);
    }
    ComPtr<IDXGIOutput5> output5;
    ASSERT_EQ(output.As(&output5), S_OK);
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R10G10B10A2_UNORM,
                                   DXGI_FORMAT_B8G8R8A8_UNORM};
    ComPtr<IDXGIOutputDuplication> duplication;
    ASSERT_EQ(output5->DuplicateOutput1(device.Get(), 0, 3, formats, duplication.GetAddressOf()), S_OK);
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> frame;
    ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(frame.As(&texture), S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, c.format);
    brindle::platform::KernelInputs inputs;
    ASSERT_TRUE(brindle::platform::TextureBytesOf(texture.Get(), inputs.source));
    inputs.params = {c.mode, 2.5f, 320, 240};
    for (int i = 0; i < 16; ++i) {
      const auto got = brindle::platform::ShadeScalar(brindle::platform::ShaderKernel::kToneMap, inputs, i * 20 + 5, 10);
      const int r = c.colours ? i * 16 : i * 17, g = c.colours ? 255 - i * 16 : i * 17, b = c.colours ? i * 7 : i * 17;
      EXPECT_NEAR(brindle::platform::FloatToUnorm8(got.r), r, 1) << "stripe " << i;
      EXPECT_NEAR(brindle::platform::FloatToUnorm8(got.g), g, 1) << "stripe " << i;
      EXPECT_NEAR(brindle::platform::FloatToUnorm8(got.b), b, 1) << "stripe " << i;
    }
    ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
  }
}

// A rotated output's frames are the unrotated image: a 90-degree portrait desktop of 120 x 160
// arrives as 160 x 120, its first desktop column along the frame's last row.
TEST_F(OutputDuplicationTest, RotatedOutputsDeliverUnrotatedFrames) {
  brindle::test::WriteDisplayFixture({"adapter 1 10de 0 GPU", "output \\\\.\\DISPLAY1 0 0 120 160 1 2 0 60 96 1"});
  Open();
  Fill(0, 0, 1, 1, 0xff0000);
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(output->DuplicateOutput(device.Get(), duplication.GetAddressOf()), S_OK);
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> frame;
  ASSERT_EQ(duplication->AcquireNextFrame(0, &info, frame.GetAddressOf()), S_OK);
  ComPtr<ID3D11Texture2D> texture;
  ASSERT_EQ(frame.As(&texture), S_OK);
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 160u);
  EXPECT_EQ(desc.Height, 120u);
  EXPECT_EQ(PixelAt(frame.Get(), 0, 119), 0xff0000u);
  EXPECT_EQ(PixelAt(frame.Get(), 0, 0), 0x204060u);
  ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
}

}  // namespace
