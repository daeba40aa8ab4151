// The capture bridge: its records byte for byte, the tray's refusals, and a host getting the X
// screen's pixels through a bridge server on a thread of this program (the same image and session,
// as the host's check requires) on an Xvfb of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/wgc/wgc_bridge_client.h"
#include "capture/wgc/wgc_bridge_protocol.h"
#include "capture/wgc/wgc_bridge_server.h"
#include "platform/d3d11/shared_texture_segment.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "tests/capture/wgc/bridge_frames.h"
#include "tests/capture/wgc/bridge_tray.h"
#include "tests/capture/wgc/x_pointer_probe.h"
#include "tests/capture/wgc/x_test_pattern.h"
#include "tests/support/desktop_model.h"
#include "tests/support/root_painter.h"
#include "tests/support/root_redrawer.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST(WgcBridgeRecords, RequestAndMessageBytesAreTheWireLayout) {
  WgcBridgeRequest request;
  request.luidLow = 0x11223344;
  request.luidHigh = -2;
  request.width = 1920;
  request.height = 1080;
  request.cursor = 1;
  request.hdr = 0;
  request.gdiName[0] = u'\\';
  request.gdiName[1] = u'D';
  const auto bytes = EncodeWgcBridgeRequest(request);
  const std::uint8_t head[] = {'W', 'G', 'C', '2', 0x44, 0x33, 0x22, 0x11, 0xfe, 0xff, 0xff, 0xff, 0x80, 0x07,
                               0,   0,   0x38, 0x04, 0,  0,    1,    0,    0,    0,    0,    0,    0,    0,
                               '\\', 0,  'D',  0,    0,  0};
  ASSERT_EQ(bytes.size(), 92u);
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);
  for (std::size_t i = sizeof(head); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
  const WgcBridgeRequest back = DecodeWgcBridgeRequest(bytes.data());
  EXPECT_EQ(back.luidHigh, -2);
  EXPECT_EQ(back.width, 1920u);
  EXPECT_EQ(back.gdiName[1], u'D');

  const GUID guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  const auto message = EncodeWgcBridgeMessage({1, guid});
  const std::uint8_t expected[] = {1, 0, 0, 0, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(message.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(message.data(), expected, sizeof(expected)), 0);
  EXPECT_TRUE(IsEqualGUID(DecodeWgcBridgeMessage(message.data()).payload, guid));

  EXPECT_EQ(WgcBridgePipeName(3), u"\\\\.\\pipe\\Brindle.WgcBridge.3");
  EXPECT_EQ(WgcBridgeTextureName(guid), u"Local\\Brindle.WgcBridge.{01020304-0506-0708-090A-0B0C0D0E0F10}");
  EXPECT_EQ(WgcBridgeEventName(guid), u"Local\\Brindle.WgcBridge.{01020304-0506-0708-090A-0B0C0D0E0F10}.Frame");
}

WgcBridgeRequest ValidRequest() {
  WgcBridgeRequest request;
  request.width = 16384;
  request.height = 1;
  request.cursor = 1;
  request.hdr = 1;
  return request;
}

TEST(WgcBridgeRecords, TheTrayChecksEveryField) {
  struct Case {
    const char* name;
    void (*change)(WgcBridgeRequest&);
    bool valid;
  } cases[] = {
      {"the limits themselves", [](WgcBridgeRequest&) {}, true},
      {"width 16,385", [](WgcBridgeRequest& r) { r.width = 16385; }, false},
      {"height 0", [](WgcBridgeRequest& r) { r.height = 0; }, false},
      {"cursor 2", [](WgcBridgeRequest& r) { r.cursor = 2; }, false},
      {"HDR 2", [](WgcBridgeRequest& r) { r.hdr = 2; }, false},
      {"wrong magic", [](WgcBridgeRequest& r) { r.magic = 0x31434757; }, false},
      {"name filling all 32 units", [](WgcBridgeRequest& r) { r.gdiName.fill(u'A'); }, false},
      {"name of 31 units", [](WgcBridgeRequest& r) {
         r.gdiName.fill(u'A');
         r.gdiName[31] = 0;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WgcBridgeRequest request = ValidRequest();
    c.change(request);
    EXPECT_EQ(IsValidWgcBridgeRequest(request), c.valid);
  }
}

class WgcBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    test::SetDesktopDisplay("Default", server_.displayName());
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ASSERT_EQ(factory->EnumAdapters1(0, adapter_.GetAddressOf()), S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter_->GetDesc1(&desc), S_OK);
    luid_ = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)) << 32) |
            desc.AdapterLuid.LowPart;
    ASSERT_EQ(D3D11CreateDevice(adapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                nullptr, 0, D3D11_SDK_VERSION, device_.GetAddressOf(), nullptr, nullptr),
              S_OK);
    Switches({"registered"});
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    pipeName_ = WgcBridgePipeName(session);
  }
  void TearDown() override { StopServer(); }

  void Switches(const std::vector<std::string>& lines) {
    std::filesystem::create_directories(machine_.path() / "capture");
    std::ofstream file(machine_.path() / "capture" / "wgc");
    for (const std::string& line : lines) file << line << "\n";
  }
  void StartServer() {
    serverThread_ = std::thread([this] { RunWgcBridgeServer(stop_); });
    ASSERT_TRUE(PipeServed());
  }
  // True once a server offers the session's pipe, within 10 s.
  bool PipeServed() {
    return test::WaitUntil([&] { return WaitNamedPipeW(pipeName_.c_str(), 0) != FALSE; }, std::chrono::seconds(10));
  }
  void StopServer() {
    stop_ = true;
    if (serverThread_.joinable()) serverThread_.join();
  }
  std::unique_ptr<WgcBridgeClient> Connect(int width, int height, int* status) {
    return ConnectWgcBridge(device_.Get(), luid_, u"\\\\.\\DISPLAY1", width, height, false, false, status);
  }
  // The shared texture's first pixels of the next frame within 5 s, by rows; `cursor` is the
  // setting the host asks for.
  bool NextFrame(WgcBridgeClient& client, std::vector<std::uint32_t>& pixels, bool cursor = false) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int result = WaitWgcBridgeFrame(client, 100, cursor, [&](ID3D11Texture2D* shared) {
        return test::CopyBridgePixels(shared, kWidth, kHeight, pixels);
      });
      if (result == kWgcBridgeFrame) return true;
      if (result != kWgcBridgeNoFrame) return false;
    }
    return false;
  }
  // This program again as the tray's bridge server, serving until `stopFile` appears.
  static test::ChildStart TrayStart(const std::filesystem::path& stopFile) {
    return {.arguments = u"--gtest_also_run_disabled_tests --gtest_filter=WgcBridgeChild.*",
            .addedVariables = {"BRINDLE_TEST_BRIDGE_STOP_FILE=" + stopFile.string()},
            .program = std::filesystem::read_symlink("/proc/self/exe")};
  }
  // Tells that tray to stop; it ends by itself within 10 s, with exit code 0.
  static void StopTray(test::RunningTestChild& tray, const std::filesystem::path& stopFile) {
    std::ofstream(stopFile) << "";
    ASSERT_EQ(WaitForSingleObject(tray.process(), 10000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeProcess(tray.process(), &exitCode));
    EXPECT_EQ(exitCode, 0u);
  }
  // A raw connection to the bridge that sends `bytes` and reports whether any answer came before
  // the tray closed the pipe.
  bool AnswersRawRequest(const std::vector<std::uint8_t>& bytes) {
    HANDLE pipe = CreateFileW(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    if (pipe == INVALID_HANDLE_VALUE) return true;
    SetPipeMessageNoWait(pipe);
    EXPECT_TRUE(WritePipeMessageWhole(pipe, bytes.data(), static_cast<DWORD>(bytes.size())));
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      std::uint8_t reply[64];
      DWORD got = 0;
      const PipeRead read = ReadPipeNow(pipe, reply, sizeof(reply), &got);
      if (read == PipeRead::kBroken) break;
      if (read == PipeRead::kMessage) answered = true;
      Sleep(2);
    }
    CloseHandle(pipe);
    return answered;
  }

  test::ScopedMachineRoot machine_;
  test::XvfbServer server_{{.width = kWidth, .height = kHeight}};
  test::ScopedVariable display_{"DISPLAY", server_.displayName()};
  ComPtr<IDXGIAdapter1> adapter_;
  ComPtr<ID3D11Device> device_;
  std::uint64_t luid_ = 0;
  std::u16string pipeName_;
  std::atomic<bool> stop_{false};
  std::thread serverThread_;
};

TEST_F(WgcBridgeTest, TheHostGetsTheScreensPixelsAndEveryChange) {
  StartServer();
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x204060));
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(status, kWgcBridgeConnected);
  std::vector<std::uint32_t> pixels;
  bool painted = false;
  for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
    ASSERT_TRUE(NextFrame(*client, pixels));
    painted = pixels[0] == 0xff204060u;
  }
  ASSERT_TRUE(painted);
  EXPECT_EQ(pixels.back(), 0xff204060u);

  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 10, 20, 30, 40, 0xc08010));
  bool changed = false;
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    ASSERT_TRUE(NextFrame(*client, pixels));
    changed = pixels[static_cast<std::size_t>(20) * kWidth + 10] == 0xffc08010u;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(pixels[static_cast<std::size_t>(59) * kWidth + 39], 0xffc08010u);
  EXPECT_EQ(pixels[static_cast<std::size_t>(60) * kWidth + 40], 0xff204060u);
  // The cursor word goes over and the connection stays up.
  EXPECT_NE(WaitWgcBridgeFrame(*client, 50, true, [](ID3D11Texture2D*) { return true; }), kWgcBridgeBroken);
  EXPECT_TRUE(client->lastCursor);
}

// A change drawn while the host still reads the last frame is dropped by the tray at that moment,
// but reaches the host once it lets go, though the screen then stays still.
TEST_F(WgcBridgeTest, AFrameDroppedWhileTheHostReadsComesOnceItLetsGo) {
  StartServer();
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x204060));
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(test::BridgeFrameOnceStill(*client, kWidth, kHeight, pixels));
  ASSERT_EQ(pixels[0], 0xff204060u);

  // Hold the texture while the screen changes, well past the tray's wait for it.
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x204061));
  bool held = false;
  for (int attempt = 0; attempt < 50 && !held; ++attempt) {
    const int result = WaitWgcBridgeFrame(*client, 100, false, [&](ID3D11Texture2D*) {
      EXPECT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0xc08010));
      Sleep(400);
      return true;
    });
    ASSERT_NE(result, kWgcBridgeBroken);
    held = result == kWgcBridgeFrame;
  }
  ASSERT_TRUE(held);
  bool arrived = false;
  for (int attempt = 0; attempt < 10 && !arrived; ++attempt) {
    ASSERT_TRUE(NextFrame(*client, pixels)) << "the screen's last change never came";
    arrived = pixels[0] == 0xffc08010u;
  }
  EXPECT_TRUE(arrived);
  EXPECT_EQ(pixels.back(), 0xffc08010u);
}

// The host's cursor setting reaches the tray's capture: frames show the pointer, pixel for pixel,
// after the word 1 and lose it after the word 0.
TEST_F(WgcBridgeTest, ThePointerFollowsTheCursorWord) {
  StartServer();
  ASSERT_TRUE(test::WarpXPointer(server_.displayName(), 150, 100));
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x508030));
  const std::uint32_t screen = 0xff508030u;
  const test::XPointer pointer = test::ReadXPointer(server_.displayName());
  ASSERT_GT(pointer.width, 0);
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  const auto pointerShown = [&](bool cursor) {
    std::vector<std::uint32_t> pixels;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!NextFrame(*client, pixels, cursor)) return -1;
      int wrong = 0;
      const int shown = test::PointerPixelsShown(pointer, pixels, kWidth, kHeight, screen, &wrong);
      if (wrong == 0 && pixels[0] == screen && (shown > 10) == cursor) return shown;
    }
    return -1;
  };
  EXPECT_EQ(pointerShown(false), 0);
  EXPECT_GT(pointerShown(true), 10);
  EXPECT_TRUE(client->lastCursor);
  EXPECT_EQ(pointerShown(false), 0);
  EXPECT_FALSE(client->lastCursor);
}

TEST_F(WgcBridgeTest, ASizeThatIsNotTheCapturesEndsInResizedAndTheHostReconnects) {
  StartServer();
  int status = -1;
  auto client = Connect(kWidth / 2, kHeight, &status);
  ASSERT_NE(client, nullptr);
  int result = kWgcBridgeNoFrame;
  for (int attempt = 0; attempt < 50 && result == kWgcBridgeNoFrame; ++attempt) {
    result = WaitWgcBridgeFrame(*client, 100, false, [](ID3D11Texture2D*) { return true; });
  }
  EXPECT_EQ(result, kWgcBridgeResized);
  client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(NextFrame(*client, pixels));
}

TEST_F(WgcBridgeTest, ANinthHostWaitsForOneOfTheEightToEnd) {
  StartServer();
  std::vector<std::unique_ptr<WgcBridgeClient>> clients;
  int status = -1;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(Connect(kWidth, kHeight, &status));
    ASSERT_NE(clients.back(), nullptr) << i;
  }
  EXPECT_EQ(Connect(kWidth, kHeight, &status), nullptr);
  EXPECT_EQ(status, kWgcBridgeFailed);
  clients.erase(clients.begin());
  // The tray notices the host gone within its frame loop and takes the next one.
  std::unique_ptr<WgcBridgeClient> next;
  ASSERT_TRUE(test::WaitUntil([&] { return (next = Connect(kWidth, kHeight, &status)) != nullptr; },
                              std::chrono::seconds(10)));
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(NextFrame(*next, pixels));
}

TEST_F(WgcBridgeTest, ATrayWithoutTheCaptureClassesAnswersUnavailable) {
  Switches({});
  StartServer();
  int status = -1;
  EXPECT_EQ(Connect(kWidth, kHeight, &status), nullptr);
  EXPECT_EQ(status, kWgcBridgeUnavailable);
}

TEST_F(WgcBridgeTest, ADisplayOfAnotherAdapterIsAFailure) {
  StartServer();
  int status = -1;
  EXPECT_EQ(ConnectWgcBridge(device_.Get(), luid_ + 1, u"\\\\.\\DISPLAY1", kWidth, kHeight, false, false, &status),
            nullptr);
  EXPECT_EQ(status, kWgcBridgeFailed);
  EXPECT_EQ(ConnectWgcBridge(device_.Get(), luid_, u"\\\\.\\DISPLAY9", kWidth, kHeight, false, false, &status),
            nullptr);
  EXPECT_EQ(status, kWgcBridgeFailed);
}

TEST_F(WgcBridgeTest, InvalidRequestsAreClosedWithoutAnAnswer) {
  StartServer();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const auto encoded = [](void (*change)(WgcBridgeRequest&)) {
    WgcBridgeRequest request;
    request.width = kWidth;
    request.height = kHeight;
    change(request);
    const auto bytes = EncodeWgcBridgeRequest(request);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  std::vector<std::uint8_t> shortRequest = encoded([](WgcBridgeRequest&) {});
  shortRequest.pop_back();
  std::vector<std::uint8_t> longRequest = encoded([](WgcBridgeRequest&) {});
  longRequest.push_back(0);
  const Case cases[] = {
      {"width 16,385", encoded([](WgcBridgeRequest& r) { r.width = 16385; })},
      {"height 0", encoded([](WgcBridgeRequest& r) { r.height = 0; })},
      {"cursor 2", encoded([](WgcBridgeRequest& r) { r.cursor = 2; })},
      {"wrong magic", encoded([](WgcBridgeRequest& r) { r.magic = 0; })},
      {"full name", encoded([](WgcBridgeRequest& r) { r.gdiName.fill(u'X'); })},
      {"91 bytes", shortRequest},
      {"93 bytes", longRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AnswersRawRequest(c.bytes));
  }
}

// Anyone can serve the session's pipe name; a server that is not this program's image gets not
// one byte from the host.
TEST_F(WgcBridgeTest, AForeignServerGetsNothing) {
  const std::filesystem::path result = machine_.path() / "squatter-result";
  test::RunningTestChild squatter({.arguments = u"squat-pipe " + pipeName_ + u" " + result.u16string()});
  ASSERT_TRUE(squatter.started());
  ASSERT_TRUE(PipeServed());
  int status = -1;
  EXPECT_EQ(Connect(kWidth, kHeight, &status), nullptr);
  EXPECT_EQ(status, kWgcBridgeFailed);
  // The squatter's one read ends with the host gone, before any message came.
  ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(result); }, std::chrono::seconds(10)));
  std::string read;
  std::getline(std::ifstream(result), read);
  EXPECT_EQ(read, "error " + std::to_string(ERROR_BROKEN_PIPE));
}

// The bridge server of the two-process test: this same program, started again by the test
// below, serves until the file the variable names appears.
TEST(WgcBridgeChild, DISABLED_ServeUntilTold) {
  const char* stopFile = std::getenv("BRINDLE_TEST_BRIDGE_STOP_FILE");
  ASSERT_NE(stopFile, nullptr);
  test::ServeWgcBridgeUntil(stopFile);
}

// The shared-memory names of this machine model.
std::vector<std::string> ModelSharedMemory() {
  const std::string any = platform::d3d11::SharedTextureShmName(u"Local\\x");
  const std::string prefix = any.substr(0, any.size() - 1);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

TEST_F(WgcBridgeTest, ATrayProcessServesTheHostAndLeavesNothingBehind) {
  const std::filesystem::path stopFile = machine_.path() / "stop-bridge";
  test::RunningTestChild tray(TrayStart(stopFile));
  ASSERT_TRUE(tray.started());
  ASSERT_TRUE(PipeServed());
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 0, 0, kWidth, kHeight, 0x336699));
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  std::vector<std::uint32_t> pixels;
  bool painted = false;
  for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
    ASSERT_TRUE(NextFrame(*client, pixels));
    painted = pixels[0] == 0xff336699u && pixels.back() == 0xff336699u;
  }
  EXPECT_TRUE(painted);
  ASSERT_TRUE(test::FillRootRect(server_.displayName(), 100, 50, 20, 10, 0x10f020));
  bool changed = false;
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    ASSERT_TRUE(NextFrame(*client, pixels));
    changed = pixels[static_cast<std::size_t>(59) * kWidth + 119] == 0xff10f020u;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(pixels[static_cast<std::size_t>(60) * kWidth + 120], 0xff336699u);
  EXPECT_FALSE(ModelSharedMemory().empty());

  client.reset();
  StopTray(tray, stopFile);
  EXPECT_EQ(ModelSharedMemory(), std::vector<std::string>{});
  const std::filesystem::path pipes = machine_.path() / "pipes";
  EXPECT_TRUE(!std::filesystem::exists(pipes) || std::filesystem::is_empty(pipes));
}

// The whole screen through a tray process equals ffmpeg's grab of it, pixel for pixel, for a
// pattern and for the same pattern changed everywhere. Xvfb has one screen at 0,0, so the whole
// screen is the only monitor region there is.
TEST_F(WgcBridgeTest, FramesFromATrayProcessEqualFfmpegsGrabPixelForPixel) {
  const std::filesystem::path stopFile = machine_.path() / "stop-bridge";
  test::RunningTestChild tray(TrayStart(stopFile));
  ASSERT_TRUE(tray.started());
  ASSERT_TRUE(PipeServed());
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  // The bridge's frames are opaque; ffmpeg's alpha byte is whatever the 24-bit server's padding
  // turns into, so only the colour is compared.
  constexpr std::uint32_t kColour = 0x00ffffffu;
  const auto differing = [&](const std::vector<std::uint32_t>& seen, const std::vector<std::uint32_t>& wanted,
                             std::size_t* first) {
    int count = 0;
    for (std::size_t i = seen.size(); i-- > 0;) {
      if ((seen[i] & kColour) != (wanted[i] & kColour)) {
        ++count;
        *first = i;
      }
    }
    return count;
  };
  std::vector<std::uint32_t> pixels;
  const auto comparePhase = [&](int phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    ASSERT_TRUE(test::PaintTestPattern(server_.displayName(), kWidth, kHeight, phase));
    ASSERT_TRUE(test::BridgeFrameOnceStill(*client, kWidth, kHeight, pixels));
    const std::vector<std::uint32_t> grab = test::GrabWithFfmpeg(server_.displayName(), 0, 0, kWidth, kHeight);
    ASSERT_EQ(grab.size(), static_cast<std::size_t>(kWidth) * kHeight);
    // The oracle shows what was painted.
    std::vector<std::uint32_t> painted(grab.size());
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        painted[static_cast<std::size_t>(y) * kWidth + x] = test::TestPatternColour(x, y, phase);
      }
    }
    std::size_t first = 0;
    ASSERT_EQ(differing(grab, painted, &first), 0) << "ffmpeg differs from the pattern first at " << first;
    EXPECT_EQ(differing(pixels, grab, &first), 0) << "first at x " << first % kWidth << ", y " << first / kWidth
                                                  << ": bridge " << std::hex << pixels[first] << ", ffmpeg "
                                                  << grab[first];
  };
  // The screen as it was at the connection; the host keeps reading from here on, so that the
  // tray never finds the texture still held by the host and drops a frame.
  EXPECT_TRUE(test::BridgeFrameOnceStill(*client, kWidth, kHeight, pixels));
  for (const int phase : {0, 1}) {
    if (!HasFailure()) comparePhase(phase);
  }

  // Also after a failure: a tray that is killed leaves its shared texture behind.
  client.reset();
  StopTray(tray, stopFile);
}

// A tray that dies while it serves, its keyed mutex possibly held mid-copy: the host sees the bridge
// broken at once, the shared texture goes with the host's handle, and the next tray serves the
// session's pipe name again.
TEST_F(WgcBridgeTest, ATrayKilledWhileServingBreaksTheBridgeAndTheNextOneServes) {
  const std::filesystem::path stopFile = machine_.path() / "stop-bridge";
  const test::ChildStart start = TrayStart(stopFile);
  auto tray = std::make_unique<test::RunningTestChild>(start);
  ASSERT_TRUE(tray->started());
  ASSERT_TRUE(PipeServed());
  int status = -1;
  auto client = Connect(kWidth, kHeight, &status);
  ASSERT_NE(client, nullptr);
  {
    test::RootRedrawer redrawer(server_.displayName(), kWidth, kHeight);
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(NextFrame(*client, pixels));
    ASSERT_TRUE(TerminateProcess(tray->process(), 9));
    const auto killed = std::chrono::steady_clock::now();
    int result = kWgcBridgeFrame;
    while ((result == kWgcBridgeFrame || result == kWgcBridgeNoFrame) &&
           std::chrono::steady_clock::now() - killed < std::chrono::seconds(5)) {
      result = WaitWgcBridgeFrame(*client, 50, false, [](ID3D11Texture2D*) { return true; });
    }
    EXPECT_EQ(result, kWgcBridgeBroken);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
  }
  client.reset();
  EXPECT_EQ(ModelSharedMemory(), std::vector<std::string>{});
  EXPECT_EQ(Connect(kWidth, kHeight, &status), nullptr);
  EXPECT_EQ(status, kWgcBridgeFailed);

  tray = std::make_unique<test::RunningTestChild>(start);
  ASSERT_TRUE(tray->started());
  ASSERT_TRUE(test::WaitUntil([&] { return (client = Connect(kWidth, kHeight, &status)) != nullptr; },
                              std::chrono::seconds(10)));
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(NextFrame(*client, pixels));
  client.reset();
  StopTray(*tray, stopFile);
}

}  // namespace
}  // namespace brindle
