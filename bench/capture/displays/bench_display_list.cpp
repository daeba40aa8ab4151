// The display list of an X server with two RandR monitors against a bare XRRGetMonitors of the
// same server on a kept connection: what the DXGI, monitor and display-configuration layers cost
// on top of the one query a Linux program would make.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "capture/displays/display_list.h"
#include "tests/support/xvfb_server.h"

namespace {

brindle::test::XvfbServer& Server() {
  static auto* server = [] {
    auto* started = new brindle::test::XvfbServer({.width = 3840, .height = 1080});
    setenv("DISPLAY", started->displayName().c_str(), 1);
    // Two monitors side by side on the one screen.
    std::system("xrandr --setmonitor left 1920/508x1080/286+0+0 none >/dev/null 2>&1");
    std::system("xrandr --setmonitor right 1920/508x1080/286+1920+0 none >/dev/null 2>&1");
    return started;
  }();
  return *server;
}

void BM_EnumerateDisplays(benchmark::State& state) {
  if (!Server().started()) return state.SkipWithError("no Xvfb");
  std::size_t count = 0;
  for (auto _ : state) {
    auto displays = brindle::EnumerateDisplays();
    count = displays.size();
    benchmark::DoNotOptimize(displays);
  }
  state.counters["displays"] = static_cast<double>(count);
}

void BM_BareXrrGetMonitors(benchmark::State& state) {
  if (!Server().started()) return state.SkipWithError("no Xvfb");
  Display* display = XOpenDisplay(Server().displayName().c_str());
  int count = 0;
  for (auto _ : state) {
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    benchmark::DoNotOptimize(monitors);
    XRRFreeMonitors(monitors);
  }
  state.counters["displays"] = count;
  XCloseDisplay(display);
}

BENCHMARK(BM_EnumerateDisplays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareXrrGetMonitors)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
