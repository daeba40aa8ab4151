// The estimator on the link simulator: how fast it finds a 5 Mbit/s bottleneck with 40 ms round
// trip (and bottlenecks of 1 to 20 Mbit/s), how well it uses it and how much queue it builds,
// across a step down to 2 Mbit/s and back, and under random loss. Figures are counters; the time
// is the simulator's CPU time.
#include <benchmark/benchmark.h>

#include "tests/rtc/bwe/bwe_simulation.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

LinkConfig FiveMbps(double loss = 0) {
  LinkConfig c;
  c.rateBps = 5000000;
  c.oneWayDelayUs = 20000;
  c.lossRate = loss;
  return c;
}

void BM_Bottleneck5MbpsRtt40(benchmark::State& state) {
  for (auto _ : state) {
    BweSimulation sim(FiveMbps(), 300000, 25000000);
    std::int64_t start = sim.nowUs();
    sim.Run(60 * kSecond);
    const auto& s = sim.samples();
    state.counters["to85pct_s"] = SecondsUntilTarget(s, start, 5000000, 0.85);
    state.counters["utilisation"] = MeanUtilisation(s, start, start + 61 * kSecond, 5000000);
    state.counters["p95_queue_ms"] = QueueDelayPercentileMs(sim.link().packets(), start, start + 61 * kSecond, 0.95);
    state.counters["steady_swing"] = TargetSwing(s, start + 20 * kSecond, start + 61 * kSecond);
  }
}
BENCHMARK(BM_Bottleneck5MbpsRtt40)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same bottleneck at 1, 5, 10 and 20 Mbit/s: the estimator starts at 4 Mbit/s, so only the
// links far from it show how fast it finds the rate. Overshoot: the share of 100 ms samples whose
// target lies above 115 % of the link once it was first reached (each one a miss).
void BM_BottleneckAtRate(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) * 1e6;
  for (auto _ : state) {
    LinkConfig c = FiveMbps();
    c.rateBps = rate;
    BweSimulation sim(c, 300000, 25000000);
    std::int64_t start = sim.nowUs();
    sim.Run(60 * kSecond);
    const auto& s = sim.samples();
    const double reached = SecondsUntilTarget(s, start, rate, 0.85);
    int over = 0;
    int counted = 0;
    for (const auto& sample : s) {
      if (reached < 0 || sample.timeUs < start + static_cast<std::int64_t>(reached * kSecond)) continue;
      ++counted;
      over += sample.targetBps > 1.15 * rate;
    }
    state.counters["to85pct_s"] = reached;
    state.counters["utilisation"] = MeanUtilisation(s, start + 10 * kSecond, start + 61 * kSecond, rate);
    state.counters["p95_queue_ms"] =
        QueueDelayPercentileMs(sim.link().packets(), start + 10 * kSecond, start + 61 * kSecond, 0.95);
    state.counters["overshoot_misses"] = over;
    state.counters["overshoot_share"] = counted ? static_cast<double>(over) / counted : 0;
    state.counters["max_target_Mbps"] = sim.maxTargetSeen() / 1e6;
  }
}
BENCHMARK(BM_BottleneckAtRate)->ArgName("Mbps")->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StepDownTo2MbpsAndBack(benchmark::State& state) {
  for (auto _ : state) {
    BweSimulation sim(FiveMbps(), 300000, 25000000);
    sim.Run(30 * kSecond);
    std::int64_t down = sim.nowUs();
    sim.link().config().rateBps = 2000000;
    sim.Run(30 * kSecond);
    std::int64_t up = sim.nowUs();
    sim.link().config().rateBps = 5000000;
    sim.Run(30 * kSecond);
    const auto& s = sim.samples();
    const auto& p = sim.link().packets();
    double cut = -1;
    for (const auto& sample : s) {
      if (sample.timeUs > down && sample.targetBps <= 2000000) {
        cut = static_cast<double>(sample.timeUs - down) / kSecond;
        break;
      }
    }
    state.counters["down_cut_below_2M_s"] = cut;
    state.counters["down_utilisation"] = MeanUtilisation(s, down, up, 2000000);
    state.counters["down_p95_queue_ms"] = QueueDelayPercentileMs(p, down, up, 0.95);
    state.counters["down_steady_swing"] = TargetSwing(s, down + 10 * kSecond, up);
    state.counters["up_to85pct_s"] = SecondsUntilTarget(s, up, 5000000, 0.85);
    state.counters["up_utilisation"] = MeanUtilisation(s, up, sim.nowUs() + 1, 5000000);
    state.counters["up_p95_queue_ms"] = QueueDelayPercentileMs(p, up, sim.nowUs() + 1, 0.95);
  }
}
BENCHMARK(BM_StepDownTo2MbpsAndBack)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RandomLoss(benchmark::State& state) {
  double loss = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) {
    BweSimulation sim(FiveMbps(loss), 300000, 25000000);
    std::int64_t start = sim.nowUs();
    sim.Run(60 * kSecond);
    state.counters["utilisation"] = MeanUtilisation(sim.samples(), start + 10 * kSecond, start + 61 * kSecond, 5000000);
    state.counters["p95_queue_ms"] =
        QueueDelayPercentileMs(sim.link().packets(), start + 10 * kSecond, start + 61 * kSecond, 0.95);
  }
}
BENCHMARK(BM_RandomLoss)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
