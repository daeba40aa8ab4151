// Glass-to-glass through the whole product: an X client draws the wall clock as a stripe of cells
// in every frame (and flips a cell on each key it receives); Brindle.exe captures, encodes and
// sends the screen over the Direct Network listener to headless Chromium in a namespace of its
// own; the web client's "?bench" probe decodes the stripe of every decoded frame and subtracts it
// from its own clock (one machine, one clock). Counters: median, p95 and p99 over the window;
// the browser's jitter buffer and decode time per frame and the host's encode time per frame;
// key-to-photon; the host process's CPU (all threads) and the bitrate received. The window is
// 60 s, or BRINDLE_BENCH_SECONDS.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "tests/support/private_network.h"
#include "tests/support/test_environment.h"
#include "tests/support/web_client_host.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>

namespace {

using namespace brindle;
using namespace std::chrono_literals;

// The stripe the page's probe reads (web/js/latency_probe.js): 40 cells of 16 x 16 pixels at the
// top left, white for 1, the clock in milliseconds modulo 2^32 most significant bit first, then
// the inverted byte sum of those four bytes; the flip cell comes one cell after them.
constexpr int kCells = 40;
constexpr int kCellSize = 16;
constexpr int kFlipCell = kCells + 1;

// A full-screen window with the keyboard focus, redrawn at `fps` on a thread of its own.
class StripeClient {
 public:
  StripeClient(const std::string& displayName, int width, int height, int fps)
      : thread_([this, displayName, width, height, fps] { Run(displayName, width, height, fps); }) {}
  ~StripeClient() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(const std::string& displayName, int width, int height, int fps) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    const unsigned long black = 0x101010, white = 0xF0F0F0;
    const Window window = XCreateSimpleWindow(display, root, 0, 0, width, height, 0, black, 0x336699);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    bool flip = false;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) flip = !flip;
      }
      const auto ms = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
      const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(ms >> 24), static_cast<std::uint8_t>(ms >> 16),
                                     static_cast<std::uint8_t>(ms >> 8), static_cast<std::uint8_t>(ms),
                                     static_cast<std::uint8_t>(~((ms >> 24) + (ms >> 16) + (ms >> 8) + ms))};
      for (int cell = 0; cell < kCells; ++cell) {
        const bool one = (bytes[cell / 8] >> (7 - cell % 8)) & 1;
        XSetForeground(display, gc, one ? white : black);
        XFillRectangle(display, window, gc, cell * kCellSize, 0, kCellSize, kCellSize);
      }
      XSetForeground(display, gc, flip ? white : black);
      XFillRectangle(display, window, gc, kFlipCell * kCellSize, 0, kCellSize, kCellSize);
      XSync(display, False);
      next += std::chrono::microseconds(1'000'000 / fps);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double WindowSeconds() {
  const char* text = std::getenv("BRINDLE_BENCH_SECONDS");
  return text != nullptr && std::atof(text) > 0 ? std::atof(text) : 60.0;
}

void BM_GlassToGlass(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int fps = static_cast<int>(state.range(2));
  // The host's fixed loopback port meets no other run in a network namespace of this process's.
  static const bool isolated = test::EnterPrivateLoopbackNetwork();
  if (!isolated) return state.SkipWithError("no network namespace (not root)");
  test::XvfbServer xvfb(test::XvfbOptions{.width = width, .height = height});
  if (!xvfb.started()) return state.SkipWithError("no Xvfb");
  StripeClient client(xvfb.displayName(), width, height, fps);
  test::WebClientHost host(xvfb.displayName(), "g2g");
  if (!host.started()) return state.SkipWithError(host.error().c_str());
  test::ScopedTempDir profile;
  JsonValue result;
  for (auto _ : state) {
    result = ParseJson(host.RunBrowserScript(
        test::SourceDir() / "bench/web/glass_to_glass.py",
        {profile.path().string(), host.ShareLink("bench"), std::to_string(fps), std::to_string(WindowSeconds()), "40",
         std::to_string(host.hostPid()), std::to_string(width)}));
  }
  if (!ReadJsonBoolMember(result, "ok", false)) {
    return state.SkipWithError(("browser: " + ReadJsonStringMember(result, "error", "no result")).c_str());
  }
  for (const char* name : {"frames", "median_ms", "p95_ms", "p99_ms", "fps", "jitter_buffer_ms", "decode_ms",
                           "host_encode_ms", "key_to_photon_median_ms", "key_to_photon_p95_ms", "keys_seen",
                           "host_cpu_percent", "bitrate_mbps", "width", "height"}) {
    state.counters[name] = ReadJsonDoubleMember(result, name, -1);
  }
  state.SetLabel(ReadJsonStringMember(result, "encoder", ""));
}
BENCHMARK(BM_GlassToGlass)
    ->Args({1920, 1080, 60})
    ->Args({1280, 720, 30})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
