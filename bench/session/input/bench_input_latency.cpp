// From an input record to the X event a client sees: a pointer move, a key and a typed
// character through the input injector and SendInput, against bare XTest requests for the same
// events on a connection of their own (the floor). Reports p50 and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/input_desktop.h"
#include "session/input/input_injector.h"
#include "tests/support/focused_window.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after our headers: its macros clash with their names
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Environment {
  brindle::test::ScopedMachineRoot root;
  brindle::test::XvfbServer server{{.width = kWidth, .height = kHeight}};
  brindle::test::ScopedVariable display{"DISPLAY", server.displayName()};
  brindle::test::FocusedWindow window{server.displayName(), kWidth, kHeight, KeyPressMask | PointerMotionMask};
  Display* client = window.display();                        // sees the events
  Display* peer = XOpenDisplay(server.displayName().c_str());  // the bare XTest sender

  ~Environment() { XCloseDisplay(peer); }

  // Waits for the next event of `type` (others are skipped) and gives the time it was seen.
  Clock::time_point Await(int type) {
    XEvent event;
    for (;;) {
      XNextEvent(client, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      if (event.type == type) return Clock::now();
    }
  }
};

Environment& Env() {
  static Environment environment;
  return environment;
}

brindle::InputInjector& Injector() {
  static brindle::InputInjector injector(
      RECT{0, 0, kWidth, kHeight},
      brindle::InputSystem{
          .sendInput = [](UINT count, INPUT* inputs) { return SendInput(count, inputs, sizeof(INPUT)); },
          .virtualScreen = [] { return brindle::VirtualScreen{0, 0, kWidth, kHeight}; },
          .attachToInputDesktop = [] { brindle::AttachToInputDesktop(); },
      });
  return injector;
}

void Report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One measured event: `send` starts it, the client's event of `type` ends it; `after` (untimed)
// puts things back for the next round.
void Measure(benchmark::State& state, int type, const std::function<void(int)>& send,
             const std::function<void()>& after = {}) {
  Environment& env = Env();
  std::vector<double> micros;
  int i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    send(i++);
    const auto seen = env.Await(type);
    const double us = std::chrono::duration<double, std::micro>(seen - start).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
    if (after) after();
  }
  Report(state, micros);
}

std::vector<std::uint8_t> MoveRecord(int i) {
  const std::uint16_t x = (i % 2) ? 20000 : 40000;
  std::vector<std::uint8_t> r = {1, 0, static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                                 0, 0x80, 0, 0, 0, 0};
  return r;
}

void BM_InjectorMove(benchmark::State& state) {
  Measure(state, MotionNotify, [](int i) {
    const std::vector<std::uint8_t> record = MoveRecord(i);
    brindle::HandleBinaryInput(Injector(), record.data(), record.size());
  });
}

void BM_XTestMove(benchmark::State& state) {
  Measure(state, MotionNotify, [](int i) {
    Display* peer = Env().peer;
    XTestFakeMotionEvent(peer, 0, (i % 2) ? 195 : 390, 240, CurrentTime);
    XFlush(peer);
  });
}

void BM_InjectorKey(benchmark::State& state) {
  static const std::vector<std::uint8_t> down = {5, 0, 0, 4, 'K', 'e', 'y', 'A'};
  static const std::vector<std::uint8_t> up = {6, 0, 0, 4, 'K', 'e', 'y', 'A'};
  Measure(
      state, KeyPress, [](int) { brindle::HandleBinaryInput(Injector(), down.data(), down.size()); },
      [] { brindle::HandleBinaryInput(Injector(), up.data(), up.size()); });
}

void BM_XTestKey(benchmark::State& state) {
  Measure(
      state, KeyPress,
      [](int) {
        XTestFakeKeyEvent(Env().peer, 38, True, CurrentTime);
        XFlush(Env().peer);
      },
      [] {
        XTestFakeKeyEvent(Env().peer, 38, False, CurrentTime);
        XFlush(Env().peer);
      });
}

void BM_InjectorText(benchmark::State& state) {
  Measure(state, KeyPress, [](int) {
    static const std::string record = "{\"type\":\"text\",\"text\":\"\xC3\xA9\"}";
    brindle::HandleJsonInput(Injector(), record);
  });
}

// The same technique bare: bind a spare keycode to the keysym, press, release.
void BM_XTestText(benchmark::State& state) {
  Measure(state, KeyPress, [](int) {
    Display* peer = Env().peer;
    KeySym levels[7] = {0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9};
    XChangeKeyboardMapping(peer, 248, 7, levels, 1);
    XTestFakeKeyEvent(peer, 248, True, CurrentTime);
    XTestFakeKeyEvent(peer, 248, False, CurrentTime);
    XFlush(peer);
  });
}

BENCHMARK(BM_InjectorMove)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_XTestMove)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_InjectorKey)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_XTestKey)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_InjectorText)->UseManualTime()->Iterations(500);
BENCHMARK(BM_XTestText)->UseManualTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
