// In-process Windows.Graphics.Capture on an Xvfb of its own: the capture's frames hold the X
// screen's pixels, a drawing brings a new frame, the pointer is drawn in exactly when asked, a
// still screen brings nothing, and the machine model's switches give the documented refusals.
#include "capture/wgc/wgc_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "tests/support/desktop_model.h"
#include "tests/support/root_painter.h"
#include "tests/support/test_environment.h"
#include "tests/capture/wgc/x_pointer_probe.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// Runs capture sessions against a small private X server and judges them by the pixels they
// deliver. The fixture prepares the server, a D3D11 device and the monitor handle; a test then
// writes the model's switches, creates a session and draws on the root window to provoke frames.
// Frames are pulled: the helpers ask the session first and wait on its frame event only when
// nothing is queued. Taking a frame consumes it, so what an earlier step left queued affects the
// next check. Colours painted as 0xRRGGBB are expected back as 0xffRRGGBB.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The fixture writes no switches itself, because the refusal cases need to choose their own; a
// test calls Switches before it creates a session.
class WgcCaptureTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests use device_ and monitor_
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    test::SetDesktopDisplay("Default", server_.displayName());
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
    // D3D11 demands the UNKNOWN driver type when an explicit adapter is passed; a hardware type
    // together with an adapter is refused as an invalid argument.
    ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                nullptr, 0, D3D11_SDK_VERSION, device_.GetAddressOf(), nullptr, nullptr),
              S_OK);
    monitor_ = MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(monitor_, nullptr);
  }
  // Opening the file truncates it, so a call replaces the earlier set and does not add to it; an
  // empty list leaves an empty file. The stream closes on return, so the lines are written out
  // before a session is created.
  void Switches(const std::vector<std::string>& lines) {
    std::filesystem::create_directories(machine_.path() / "capture");
    std::ofstream file(machine_.path() / "capture" / "wgc");
    for (const std::string& line : lines) file << line << "\n";
  }
  // The next frame within 5 s: its BGRA pixels, and its content size.
  bool NextFrame(WgcCaptureSession& capture, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    // 50 attempts with waits of up to 100 ms make up the 5 s. Asking comes before waiting, so a
    // frame that is already queued is returned without delay.
    for (int attempt = 0; attempt < 50; ++attempt) {
      bool failed = false;
      std::string error;
      const bool got = WgcTryGetNextFrame(capture, &failed, &error, [&](ID3D11Texture2D* texture, int w, int h) {
        platform::TextureBytes bytes;
        // ASSERT leaves only this callback, not NextFrame: the test is marked failed, but the
        // caller's pixels and sizes stay as they were.
        ASSERT_TRUE(platform::TextureBytesOf(texture, bytes));
        width = w;
        height = h;
        pixels.assign(static_cast<std::size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y) {
          // Rows are copied one at a time because the texture's row pitch may be larger than w *
          // 4, while `pixels` is packed: at width 320 a row is 1280 bytes, and pixel (x, y) is at
          // y * 320 + x.
          std::memcpy(&pixels[static_cast<std::size_t>(y) * w], bytes.data + static_cast<std::size_t>(y) * bytes.rowPitch,
                      static_cast<std::size_t>(w) * 4);
        }
      });
      EXPECT_FALSE(failed) << error;
      if (got) return true;
      // The result is ignored on purpose: a signal only shortens the wait, and the next attempt
      // asks the session either way.
      WaitForSingleObject(capture.FrameEvent(), 100);
    }
    return false;
  }

  // True when a frame is there already (the change that brought it may be handled before this
  // runs) or comes within `ms`; it is taken, with any queued behind it.
  bool FrameWithin(WgcCaptureSession& capture, DWORD ms) {
    bool failed = false;
    std::string error;
    const auto ignore = [](ID3D11Texture2D*, int, int) {};
    // The deadline is fixed once and the remaining time worked out anew after each wake, so a
    // signal that brings no frame cannot stretch the wait beyond `ms`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool got = WgcTryGetNextFrame(capture, &failed, &error, ignore);
    while (!got) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      WaitForSingleObject(capture.FrameEvent(), static_cast<DWORD>(left.count()));
      got = WgcTryGetNextFrame(capture, &failed, &error, ignore);
    }
    // Emptying the queue lets a following call report only later changes; without it, a second
    // frame from the same change would make a "no frame" check fail.
    while (got && WgcTryGetNextFrame(capture, &failed, &error, ignore)) {
    }
    EXPECT_FALSE(failed) << error;
    return got;
  }

  // The order of these members matters: display_ takes its value from server_, so the server must
  // be built first. Destruction runs backwards, so the device is released and the variable's scope
  // ends while the server still exists.
  test::ScopedMachineRoot machine_;
  test::XvfbServer server_{{.width = kWidth, .height = kHeight}};
  test::ScopedVariable display_{"DISPLAY", server_.displayName()};
  ComPtr<ID3D11Device> device_;
  HMONITOR monitor_ = nullptr;
};

TEST_F(WgcCaptureTest, FramesHoldTheScreensPixelsAndADrawingBringsANewOne) {
  Switches({"registered"});
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x204060));
  std::string error;
  // Starts as true so that the check below proves Create cleared it.
  bool unsupported = true;
  auto capture = WgcCaptureSession::Create(monitor_, device_.Get(), nullptr, false, true, &error, &unsupported, false);
  ASSERT_NE(capture, nullptr) << error;
  EXPECT_FALSE(unsupported);
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_EQ(pixels[0], 0xff204060u);
  EXPECT_EQ(pixels[static_cast<std::size_t>(kWidth) * kHeight - 1], 0xff204060u);

  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 10, 20, 30, 40, 0xc08010));
  bool changed = false;
  // Several frames are allowed, since one queued before the drawing may come first and still show
  // the old colour.
  for (int attempt = 0; attempt < 10 && !changed; ++attempt) {
    ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
    changed = pixels[static_cast<std::size_t>(20) * kWidth + 10] == 0xffc08010u;
  }
  EXPECT_TRUE(changed);
  // The rectangle starts at 10,20 and is 30 by 40, so it covers x 10 to 39 and y 20 to 59. This is
  // its last pixel, and 40,60 on the next line is just outside its corner.
  EXPECT_EQ(pixels[static_cast<std::size_t>(59) * kWidth + 39], 0xffc08010u);
  EXPECT_EQ(pixels[static_cast<std::size_t>(60) * kWidth + 40], 0xff204060u);
  capture->SetCursorCapture(true);
  EXPECT_TRUE(capture->CursorCapture());
  // Closing comes last because the session gives no frame event afterwards, and NextFrame waits on
  // that event.
  capture->Close();
  EXPECT_EQ(capture->FrameEvent(), nullptr);
}

TEST_F(WgcCaptureTest, ThePointerIsDrawnIntoFramesExactlyWhileCursorCaptureIsOn) {
  Switches({"registered"});
  const std::string& xDisplay = server_.displayName();
  ASSERT_TRUE(test::WarpXPointer(xDisplay, 100, 80));
  const std::uint32_t screen = 0xff2080c0u;
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x2080c0));
  std::string error;
  bool unsupported = false;
  auto capture = WgcCaptureSession::Create(monitor_, device_.Get(), nullptr, false, true, &error, &unsupported, false);
  ASSERT_NE(capture, nullptr) << error;
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
  test::XPointer pointer = test::ReadXPointer(xDisplay);
  // An empty pointer image would make the check for zero shown pixels pass without testing
  // anything.
  ASSERT_GT(pointer.width, 0);
  int wrong = 0;
  EXPECT_EQ(test::PointerPixelsShown(pointer, pixels, kWidth, kHeight, screen, &wrong), 0);
  EXPECT_EQ(wrong, 0);

  // Switched on, a frame follows at once with the pointer in it, pixel for pixel.
  capture->SetCursorCapture(true);
  // No retry loop here, unlike after the move below: the very first frame after the switch must
  // already contain the pointer.
  ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
  EXPECT_GT(test::PointerPixelsShown(pointer, pixels, kWidth, kHeight, screen, &wrong), 10);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pixels[0], screen);

  // Moving it brings a frame with the pointer at its new place and the old place clean.
  ASSERT_TRUE(test::WarpXPointer(xDisplay, 200, 150));
  bool moved = false;
  for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
    ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
    // The pointer is read again on each attempt because the snapshot in `pointer` still belongs to
    // the old place.
    const int shown = test::PointerPixelsShown(test::ReadXPointer(xDisplay), pixels, kWidth, kHeight, screen, &wrong);
    moved = shown > 10 && wrong == 0;
  }
  EXPECT_TRUE(moved);
  // `pointer` is still the snapshot from 100,80, so a count of 0 means that nothing of it was left
  // behind there.
  EXPECT_EQ(test::PointerPixelsShown(pointer, pixels, kWidth, kHeight, screen, &wrong), 0);

  capture->SetCursorCapture(false);
  // Refreshed to the present place; with the old snapshot the count would be 0 even while the
  // pointer is still drawn, as the check above has just shown.
  pointer = test::ReadXPointer(xDisplay);
  bool gone = false;
  for (int attempt = 0; attempt < 10 && !gone; ++attempt) {
    ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
    gone = test::PointerPixelsShown(pointer, pixels, kWidth, kHeight, screen, &wrong) == 0 && wrong == 0;
  }
  EXPECT_TRUE(gone);
}

// Frames come from changes only: neither a still screen nor a pointer that frames do not show
// brings one, while a shown pointer's move does.
TEST_F(WgcCaptureTest, AStillScreenBringsNoFrames) {
  Switches({"registered"});
  std::string error;
  bool unsupported = false;
  for (const bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cursor on" : "cursor off");
    auto capture =
        WgcCaptureSession::Create(monitor_, device_.Get(), nullptr, cursor, true, &error, &unsupported, false);
    ASSERT_NE(capture, nullptr) << error;
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(NextFrame(*capture, pixels, width, height));
    EXPECT_FALSE(FrameWithin(*capture, 400));
    // The place differs between the rounds, 60 and then 50, so the second warp is a real move and
    // not a repeat. The fill colours below differ for the same reason.
    ASSERT_TRUE(test::WarpXPointer(server_.displayName(), cursor ? 50 : 60, 40));
    EXPECT_EQ(FrameWithin(*capture, 400), cursor);
    ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, 8, 8, cursor ? 0x112233 : 0x445566));
    // The limit can be generous because the call returns once a frame has come, whereas the checks
    // for no frame always use up their full 400 ms.
    EXPECT_TRUE(FrameWithin(*capture, 2000));
    EXPECT_FALSE(FrameWithin(*capture, 400));
  }
}

// The pool hands its buffers out again, but never one a frame still holds: a frame kept open
// through later drawings still shows the screen of its moment.
TEST_F(WgcCaptureTest, AFrameKeptOpenKeepsItsPixelsWhileTheBuffersGoRound) {
  Switches({"registered"});
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x123456));
  std::string error;
  bool unsupported = false;
  auto capture = WgcCaptureSession::Create(monitor_, device_.Get(), nullptr, false, true, &error, &unsupported, false);
  ASSERT_NE(capture, nullptr) << error;
  // Goes from the frame's surface through its DXGI access to the texture and reads the top left
  // pixel. If a step fails the result is 0, which matches no wanted colour, as those all have
  // alpha 0xff.
  const auto pixelOf = [](IDirect3D11CaptureFrame* frame) {
    ComPtr<IDirect3DSurface> surface;
    ComPtr<IDirect3DDxgiInterfaceAccess> access;
    ComPtr<ID3D11Texture2D> texture;
    platform::TextureBytes bytes;
    std::uint32_t pixel = 0;
    if (SUCCEEDED(frame->get_Surface(surface.GetAddressOf())) && SUCCEEDED(surface.As(&access)) &&
        SUCCEEDED(access->GetInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf()))) &&
        platform::TextureBytesOf(texture.Get(), bytes)) {
      std::memcpy(&pixel, bytes.data, 4);
    }
    return pixel;
  };
  // Takes frames straight from the pool because the caller needs the frame object itself, to hold
  // or close it. Frames of another colour are let go at the end of their turn; after 100 waits of
  // up to 50 ms it returns null.
  const auto nextFrame = [&](std::uint32_t wanted) {
    ComPtr<IDirect3D11CaptureFrame> frame;
    for (int attempt = 0; attempt < 100; ++attempt) {
      ComPtr<IDirect3D11CaptureFrame> next;
      EXPECT_EQ(capture->FramePool()->TryGetNextFrame(next.GetAddressOf()), S_OK);
      if (next && pixelOf(next.Get()) == wanted) return next;
      WaitForSingleObject(capture->FrameEvent(), 50);
    }
    return frame;
  };
  ComPtr<IDirect3D11CaptureFrame> kept = nextFrame(0xff123456u);
  ASSERT_NE(kept.Get(), nullptr);
  for (int i = 0; i < 6; ++i) {
    // Blue on even turns and green on odd ones, so a leftover frame from the previous turn can
    // never pass for the wanted one.
    const unsigned long rgb = i % 2 ? 0x00ff00 : 0x0000ff;
    ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, rgb));
    ComPtr<IDirect3D11CaptureFrame> frame = nextFrame(0xff000000u | static_cast<std::uint32_t>(rgb));
    ASSERT_NE(frame.Get(), nullptr) << i;
    ComPtr<IClosable> closable;
    ASSERT_EQ(frame.As(&closable), S_OK);
    // Closing gives this frame's buffer back for reuse, while `kept` stays open through all six
    // turns.
    closable->Close();
  }
  EXPECT_EQ(pixelOf(kept.Get()), 0xff123456u);
}

TEST_F(WgcCaptureTest, TheModelsSwitchesGiveTheDocumentedRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    bool requireBorderless;
    bool starts;
    const char* error;
  } cases[] = {
      {"classes not registered", {}, false, false, "WGC activation factory (HRESULT 0x80040154)"},
      {"registered, then switched off", {"registered", "unregistered"}, false, false,
       "WGC activation factory (HRESULT 0x80040154)"},
      {"no border control, borderless asked", {"registered", "no-border"}, true, false,
       "WGC borderless cursor control unavailable"},
      {"no border control, borderless not asked", {"registered", "no-border"}, false, true, ""},
  };
  // Rewriting the switches before each Create shows that a change takes effect within the running
  // process. In these cases a refusal always comes with `unsupported` set; 0x80040154 is the code
  // for a class that is not registered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switches(c.switches);
    std::string error;
    bool unsupported = false;
    auto capture =
        WgcCaptureSession::Create(monitor_, device_.Get(), nullptr, false, c.requireBorderless, &error, &unsupported, false);
    EXPECT_EQ(capture != nullptr, c.starts);
    EXPECT_EQ(unsupported, !c.starts);
    EXPECT_EQ(error, c.error);
  }
  // With the classes registered again and borderless not required, the made-up monitor handle is
  // the only reason left to refuse. That is an invalid argument, 0x80070057, and not a lack of
  // support, so `unsupported` must stay false.
  Switches({"registered"});
  std::string error;
  bool unsupported = false;
  EXPECT_EQ(WgcCaptureSession::Create(reinterpret_cast<HMONITOR>(0x7777), device_.Get(), nullptr, false, false, &error,
                                      &unsupported, false),
            nullptr);
  EXPECT_EQ(error, "WGC create capture item (HRESULT 0x80070057)");
  EXPECT_FALSE(unsupported);
}

}  // namespace
}  // namespace brindle
