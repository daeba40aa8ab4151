// PanelOnPaint of a full panel (share QR, three device rows) put to an Xvfb window, light and
// dark, at 96 and 144 DPI, beside a bare Clear + EndDraw frame of the same target; and the
// process's resident memory after 100 and after 10,000 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/paint/panel_paint.h"
#include "panel/panel_state.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/windows.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace brindle;

// UpdateWindow sends WM_PAINT straight to this procedure, so the whole of PanelOnPaint runs inside
// the timed call. Other messages get the default handling.
LRESULT PaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PanelOnPaint();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The kernel gives VmRSS in kB; strtol skips the blanks after the colon and stops at the unit. The
// result is -1 when the line or the file cannot be read.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The name is the first label of the DNS name: for "laptop.tail0123.ts.net" the dot is at 6, which
// leaves "laptop". A name without a dot would be kept whole.
PanelPeer Peer(const char16_t* dns, bool available, const char* path) {
  PanelPeer peer;
  peer.dns = dns;
  peer.name = std::u16string(dns).substr(0, std::u16string(dns).find(u'.'));
  peer.url = u"https://" + peer.dns + u":7443";
  peer.available = available;
  peer.networkPath = path;
  peer.latencyMs = 24;
  peer.lastSeen = "2026-03-01T10:00:00Z";
  return peer;
}

// One display and one panel window for the program.
class Scene {
 public:
  // The Xvfb member is built before this body runs, so its display name is ready, and DISPLAY is
  // set before the first window is created.
  Scene() {
    setenv("DISPLAY", xvfb_.displayName().c_str(), 1);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PaintProc;
    windowClass.lpszClassName = u"BrindlePanelBench";
    RegisterClassW(&windowClass);
  }

  // Sets the panel up at that DPI and theme; false when the window cannot be made.
  bool Prepare(int dpi, bool dark) {
    // Prepare runs again for each benchmark run, so the earlier window goes first, and the render
    // target bound to it before that. The panel state and drawing resources are then reset, so
    // nothing carries over from the previous DPI or theme.
    if (window_ != nullptr) {
      DiscardPanelRenderTarget();
      DestroyWindow(window_);
    }
    Panel() = PanelState{};
    ReleaseD2DResources();
    SetDpi(dpi);
    SetTextScale(100);
    // The window grows with the DPI: 520 x 620 at 96 becomes 780 x 930 at 144.
    window_ = CreateWindowExW(0, u"BrindlePanelBench", u"Brindle", 0, 0, 0, MulDiv(520, dpi, 96), MulDiv(620, dpi, 96),
                              nullptr, nullptr, nullptr, nullptr);
    if (window_ == nullptr) return false;
    PanelState& panel = Panel();
    panel.window = window_;
    EnsureD2DResources();
    LoadPanelTheme();
    // Set after LoadPanelTheme, so the benchmark's choice stands whatever theme was loaded. Of the
    // palette, just the background and surface are replaced for dark.
    Theme().dark = dark;  // the app setting's answer, as the loader takes it
    if (dark) {
      Theme().palette[static_cast<int>(PaletteRole::Background)] = RGB(0x1C, 0x1C, 0x1E);
      Theme().palette[static_cast<int>(PaletteRole::Surface)] = RGB(0x26, 0x26, 0x29);
    }
    InitPanelTypography();
    panel.status = DefaultPanelStatus();
    panel.status.language = "en";
    panel.status.ok = true;
    panel.status.name = u"studio-pc";
    panel.status.url = u"https://studio-pc.tail0123.ts.net:7443/";
    panel.status.displays = 1;
    panel.peers = {Peer(u"laptop.tail0123.ts.net", true, "direct"), Peer(u"nas.tail0123.ts.net", false, ""),
                   Peer(u"office.tail0123.ts.net", true, "relay:fra")};
    panel.firstStatusApplied = true;
    ResetPanelViewCache();
    ShowWindow(window_, SW_SHOW);
    RefreshPanelView(true);
    // Current and target height start equal, so the layout below begins with the header already at
    // its full height.
    panel.headerHeight = panel.headerTarget = HeaderHeightTarget();
    LayoutPanel();
    return true;
  }

  HWND window() const { return window_; }

 private:
  test::XvfbServer xvfb_;
  HWND window_ = nullptr;
};

// Built on the first call, so Xvfb starts when a benchmark first needs it; later benchmarks share
// the display and window class.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_PanelOnPaint(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const bool dark = state.range(1) != 0;
  if (!TheScene().Prepare(dpi, dark)) {
    state.SkipWithError("no window");
    return;
  }
  const HWND window = TheScene().window();
  for (auto _ : state) {
    // UpdateWindow paints only when something is invalid, so each frame has to invalidate the
    // whole client area first.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
}

void BM_BareFrame(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  if (!TheScene().Prepare(dpi, false)) {
    state.SkipWithError("no window");
    return;
  }
  InvalidateRect(TheScene().window(), nullptr, FALSE);
  UpdateWindow(TheScene().window());  // creates the target
  // Read after the first paint, because Prepare discarded any earlier target. The loop draws on it
  // directly, without WM_PAINT or the panel's own drawing.
  ID2D1HwndRenderTarget* target = Drawing().panelTarget;
  const D2D1_COLOR_F background = ColorFromBgr(Palette(PaletteRole::Background), 1);
  for (auto _ : state) {
    target->BeginDraw();
    target->Clear(&background);
    target->EndDraw(nullptr, nullptr);
  }
}

void BM_ResidentMemory(benchmark::State& state) {
  if (!TheScene().Prepare(144, false)) {
    state.SkipWithError("no window");
    return;
  }
  const HWND window = TheScene().window();
  long after100 = 0;
  for (auto _ : state) {
    for (int frame = 1; frame <= 10000; ++frame) {
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      // The baseline is taken after 100 frames, so memory claimed by the first paints is not
      // counted as growth over the remaining 9,900.
      if (frame == 100) after100 = ResidentKilobytes();
    }
  }
  state.counters["rss_kb_after_100"] = static_cast<double>(after100);
  state.counters["rss_kb_after_10000"] = static_cast<double>(ResidentKilobytes());
}

// Four combinations of DPI and theme (0 light, 1 dark), each repeated five times.
BENCHMARK(BM_PanelOnPaint)->ArgsProduct({{96, 144}, {0, 1}})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareFrame)->Arg(96)->Arg(144)->Unit(benchmark::kMillisecond);
// One iteration is already 10,000 frames, and the reported time covers them all.
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
