// Frames through the tray's capture bridge at 1920 x 1080 and 3840 x 2160, beside ffmpeg's
// x11grab on the same screen at the same rate. This program is both ends: it starts itself again
// as the tray ("--serve-bridge"), the bridge server in a process of its own, and runs the host's
// client. A client redraws the whole screen at 60 Hz; per side the frames per second and the CPU
// per frame (the host's capture thread and the tray process; ffmpeg's process; and beside them the
// X server's, which does the grabbing copy for both and the redrawing), then the time from a
// drawing (after XSync) to the host's callback with it, p50 and p99.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/displays/display_list.h"
#include "capture/wgc/wgc_bridge_client.h"
#include "capture/wgc/wgc_bridge_protocol.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "tests/capture/wgc/bridge_tray.h"
#include "tests/support/desktop_model.h"
#include "tests/support/root_redrawer.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>

namespace {

using namespace brindle;
using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr char kServeArgument[] = "--serve-bridge";
constexpr auto kMeasureTime = std::chrono::seconds(4);

// The file that ends the tray process, in the machine model both processes share.
std::filesystem::path StopFile() { return std::filesystem::path(platform::MachineRootPath()) / "stop-bridge"; }

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of a running process (fields 14 and 15 of /proc/<pid>/stat).
double ProcessCpuSeconds(DWORD pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Fill(Display* display, unsigned long rgb, int width, int height) {
  GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  XSetForeground(display, gc, rgb);
  XFillRectangle(display, DefaultRootWindow(display), gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XFreeGC(display, gc);
  XSync(display, False);
}

// One screen size: its Xvfb, a machine model whose capture classes are registered, the tray
// process serving the bridge, and the host's device on the screen's adapter.
class Scene {
 public:
  Scene(int width, int height) : width_(width), height_(height), server_({.width = width, .height = height}) {
    setenv("DISPLAY", server_.displayName().c_str(), 1);
    test::SetDesktopDisplay("Default", server_.displayName());
    std::filesystem::create_directories(machine_.path() / "capture");
    std::ofstream(machine_.path() / "capture" / "wgc") << "registered\n";
    painter_ = XOpenDisplay(server_.displayName().c_str());
    StartTray();
    const std::vector<DisplayInfo> displays = EnumerateDisplays();
    if (displays.empty() || painter_ == nullptr || tray_.hProcess == nullptr) return;
    display_ = displays.front();
    DXGI_ADAPTER_DESC1 desc{};
    display_.adapter->GetDesc1(&desc);
    luid_ = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)) << 32) |
            desc.AdapterLuid.LowPart;
    D3D11CreateDevice(display_.adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                      nullptr, 0, D3D11_SDK_VERSION, device_.GetAddressOf(), nullptr, nullptr);
  }
  ~Scene() {
    if (painter_ != nullptr) XCloseDisplay(painter_);
    if (tray_.hProcess == nullptr) return;
    std::ofstream(stopFile_) << "";
    if (WaitForSingleObject(tray_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(tray_.hProcess, 1);
    CloseHandle(tray_.hProcess);
    CloseHandle(tray_.hThread);
  }

  // The scene of this size, replacing one of another size.
  static Scene& For(int width, int height) {
    static std::unique_ptr<Scene> scene;
    if (!scene || scene->width_ != width || scene->height_ != height) {
      scene.reset();
      scene = std::make_unique<Scene>(width, height);
    }
    return *scene;
  }

  bool ready() const { return device_.Get() != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& displayName() const { return server_.displayName(); }
  DWORD trayPid() const { return tray_.dwProcessId; }
  DWORD serverPid() const { return static_cast<DWORD>(server_.pid()); }
  Display* painter() { return painter_; }

  std::unique_ptr<WgcBridgeClient> Connect() {
    int status = kWgcBridgeFailed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto client = ConnectWgcBridge(device_.Get(), luid_, display_.gdiName, width_, height_, false, false, &status);
      if (client) return client;
      Sleep(50);  // the tray may still be starting
    }
    return nullptr;
  }

 private:
  void StartTray() {
    stopFile_ = StopFile();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::u16string line =
        u"\"" + platform::WindowsPathFromLinux(self) + u"\" " + platform::Utf8ToUtf16(kServeArgument);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &tray_)) {
      tray_ = {};
    }
  }

  const int width_;
  const int height_;
  test::ScopedMachineRoot machine_;
  test::XvfbServer server_;
  Display* painter_ = nullptr;
  std::filesystem::path stopFile_;
  PROCESS_INFORMATION tray_{};
  DisplayInfo display_;
  std::uint64_t luid_ = 0;
  ComPtr<ID3D11Device> device_;
};

void BM_Bridge60HzClient(benchmark::State& state) {
  Scene& scene = Scene::For(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!scene.ready()) return state.SkipWithError("no scene");
  auto client = scene.Connect();
  if (!client) return state.SkipWithError("the bridge did not connect");
  test::RootRedrawer redrawer(scene.displayName(), scene.width(), scene.height());
  std::int64_t frames = 0;
  double seconds = 0, hostCpu = 0, trayCpu = 0, serverCpu = 0;
  for (auto _ : state) {
    const double hostBefore = ThreadCpuSeconds(), trayBefore = ProcessCpuSeconds(scene.trayPid());
    const double serverBefore = ProcessCpuSeconds(scene.serverPid());
    const auto start = Clock::now();
    while (Clock::now() - start < kMeasureTime) {
      const int result = WaitWgcBridgeFrame(*client, 16, false, [](ID3D11Texture2D*) { return true; });
      if (result == kWgcBridgeFrame) ++frames;
      if (result == kWgcBridgeResized || result == kWgcBridgeBroken) return state.SkipWithError("the bridge broke");
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    hostCpu += ThreadCpuSeconds() - hostBefore;
    trayCpu += ProcessCpuSeconds(scene.trayPid()) - trayBefore;
    serverCpu += ProcessCpuSeconds(scene.serverPid()) - serverBefore;
  }
  state.counters["fps"] = frames / seconds;
  state.counters["host_cpu_ms_per_frame"] = frames > 0 ? hostCpu * 1000 / frames : 0;
  state.counters["tray_cpu_ms_per_frame"] = frames > 0 ? trayCpu * 1000 / frames : 0;
  state.counters["cpu_ms_per_frame"] = frames > 0 ? (hostCpu + trayCpu) * 1000 / frames : 0;
  state.counters["x_server_cpu_ms_per_frame"] = frames > 0 ? serverCpu * 1000 / frames : 0;
}
BENCHMARK(BM_Bridge60HzClient)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ffmpeg grabbing the same screen at 60 frames per second, decoding nothing and writing nothing.
void BM_FfmpegX11grab60HzClient(benchmark::State& state) {
  Scene& scene = Scene::For(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!scene.ready()) return state.SkipWithError("no scene");
  test::RootRedrawer redrawer(scene.displayName(), scene.width(), scene.height());
  double frames = 0, seconds = 0, cpu = 0, serverCpu = 0;
  for (auto _ : state) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostats -f x11grab -draw_mouse 0 -framerate 60 "
                                "-video_size " + std::to_string(scene.width()) + "x" + std::to_string(scene.height()) +
                                " -i " + scene.displayName() + "+0,0 -t " +
                                std::to_string(std::chrono::seconds(kMeasureTime).count()) +
                                " -progress pipe:1 -f null - 2>/dev/null";
    const double before = ChildrenCpuSeconds(), serverBefore = ProcessCpuSeconds(scene.serverPid());
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return state.SkipWithError("ffmpeg did not start");
    char line[256];
    double last = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (std::strncmp(line, "frame=", 6) == 0) last = std::atof(line + 6);
    }
    pclose(pipe);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    frames += last;
    cpu += ChildrenCpuSeconds() - before;
    serverCpu += ProcessCpuSeconds(scene.serverPid()) - serverBefore;
  }
  state.counters["fps"] = frames / std::chrono::duration<double>(kMeasureTime).count();
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000 / frames : 0;
  state.counters["x_server_cpu_ms_per_frame"] = frames > 0 ? serverCpu * 1000 / frames : 0;
  state.counters["wall_s"] = seconds;
}
BENCHMARK(BM_FfmpegX11grab60HzClient)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From a drawing of the whole screen, done when XSync returns, to the host's callback with a
// frame that shows it.
void BM_BridgeDamageToCallback(benchmark::State& state) {
  Scene& scene = Scene::For(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!scene.ready()) return state.SkipWithError("no scene");
  auto client = scene.Connect();
  if (!client) return state.SkipWithError("the bridge did not connect");
  std::vector<double> latencies;
  std::uint32_t wanted = 0;
  const auto shows = [&](ID3D11Texture2D* shared) {
    platform::TextureBytes bytes;
    if (!platform::TextureBytesOf(shared, bytes)) return false;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes.data + static_cast<std::size_t>(scene.height() / 2) * bytes.rowPitch, 4);
    return pixel == wanted;
  };
  int i = 0;
  for (auto _ : state) {
    const unsigned long rgb = (++i % 2) ? 0xffffff : 0x102030;
    wanted = 0xff000000u | static_cast<std::uint32_t>(rgb);
    Fill(scene.painter(), rgb, scene.width(), scene.height());
    const auto drawn = Clock::now();
    bool seen = false;
    while (!seen && Clock::now() - drawn < std::chrono::seconds(2)) {
      bool matched = false;
      const int result = WaitWgcBridgeFrame(*client, 16, false, [&](ID3D11Texture2D* shared) {
        matched = shows(shared);
        return true;
      });
      if (result == kWgcBridgeResized || result == kWgcBridgeBroken) return state.SkipWithError("the bridge broke");
      seen = result == kWgcBridgeFrame && matched;
    }
    if (!seen) return state.SkipWithError("a drawing never arrived");
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drawn).count());
    Sleep(20);  // apart from the next drawing, as a person's input would be
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(BM_BridgeDamageToCallback)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kServeArgument) == 0) {
    test::ServeWgcBridgeUntil(StopFile());  // the tray's end, in the process the benchmark started
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
