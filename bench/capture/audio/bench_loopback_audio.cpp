// System sound from the speakers to the sink: a click played into the default sink until the
// packet that holds it reaches the sink, beside `parec --latency-msec=20` reading the same
// monitor (the peer); and the audio thread's CPU time per second of capture while a tone plays.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture/audio/loopback_audio_capture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_environment.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Environment {
  brindle::test::PulseServer server;
  brindle::test::ScopedTempDir folder;
  std::string click;
  std::string tone;
  Environment() {
    tone = (folder.path() / "tone.wav").string();
    CommandOutput("ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=440:duration=4' -ar 48000 -ac 2 " + tone);
    click = (folder.path() / "click.wav").string();
    // 300 ms of silence, then 10 ms of a loud 1 kHz burst.
    CommandOutput("ffmpeg -loglevel error -y -f lavfi -i "
                  "'aevalsrc=if(between(t\\,0.3\\,0.31)\\,0.8*sin(2*PI*1000*t)\\,0):sample_rate=48000:duration=0.5' "
                  "-ac 2 " + click);
  }
};

Environment& Env() {
  static Environment environment;
  return environment;
}

// Time from one common start until parec's output first holds the click.
double ParecClickMs(Clock::time_point start, std::atomic<bool>& ready) {
  FILE* parec = popen("parec --latency-msec=20 --format=s16le --rate=48000 --channels=2 -d speakers.monitor", "r");
  if (parec == nullptr) return -1;
  std::int16_t chunk[960 * 2];
  ready = true;
  double ms = -1;
  const auto end = start + 3s;
  while (Clock::now() < end) {
    const std::size_t got = std::fread(chunk, sizeof(std::int16_t), 960 * 2, parec);
    if (got == 0) break;
    bool loud = false;
    for (std::size_t i = 0; i < got && !loud; ++i) loud = std::abs(chunk[i]) > 8000;
    if (loud) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  // Closing the pipe ends parec at its next write (a broken pipe); pclose reaps it.
  pclose(parec);
  return ms;
}

void BM_ClickToSink(benchmark::State& state) {
  Environment& env = Env();
  double ourTotal = 0, parecTotal = 0;
  int rounds = 0;
  for (auto _ : state) {
    std::atomic<Clock::time_point> ourSeen{Clock::time_point{}};
    brindle::LoopbackAudioCapture capture;
    capture.Start([&](const std::uint8_t*, std::int32_t length, std::uint32_t) {
      // Silent frames are 3 bytes; the first full packet holds the click.
      if (length > 3 && ourSeen.load() == Clock::time_point{}) ourSeen = Clock::now();
    });
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    std::atomic<bool> ready{false};
    double parecMs = -1;
    std::thread peer([&] { parecMs = ParecClickMs(start, ready); });
    while (!ready) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    CommandOutput("paplay " + env.click);
    peer.join();
    capture.Stop();
    const double ourMs = std::chrono::duration<double, std::milli>(ourSeen.load() - start).count();
    state.SetIterationTime(ourMs / 1000);
    ourTotal += ourMs;
    parecTotal += parecMs;
    ++rounds;
  }
  state.counters["ours_ms"] = ourTotal / rounds;
  state.counters["parec_ms"] = parecTotal / rounds;
  state.counters["behind_ms"] = (ourTotal - parecTotal) / rounds;
}

void BM_AudioThreadCpu(benchmark::State& state) {
  Env();
  for (auto _ : state) {
    std::atomic<double> first{-1}, last{-1};
    std::atomic<int> packets{0};
    brindle::LoopbackAudioCapture capture;
    capture.Start([&](const std::uint8_t*, std::int32_t, std::uint32_t) {
      rusage usage{};
      getrusage(RUSAGE_THREAD, &usage);
      const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      if (first < 0) first = cpu;
      last = cpu;
      ++packets;
    });
    std::thread player([&] { CommandOutput("paplay " + Env().tone); });
    std::this_thread::sleep_for(3s);
    capture.Stop();
    player.join();
    const double seconds = (packets - 1) * 0.02;
    state.counters["cpu_ms_per_s"] = seconds > 0 ? (last - first) * 1000 / seconds : 0;
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_ClickToSink)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioThreadCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
