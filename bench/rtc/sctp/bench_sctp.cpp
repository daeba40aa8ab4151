// One-way data-channel throughput and latency between our association and usrsctp over the
// in-memory link, lossless, at 2 % loss and with 20 ms of delay each way, in both directions, with
// the time each stack spends in its own calls. Real time throughout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "tests/rtc/sctp/usrsctp_link.h"

namespace {

constexpr int32_t kDtlsLimit = 1163;
constexpr int kMessagesPerRun = 2000;

// Sums over all iterations of one benchmark, with one latency sample per delivered message.
struct Figures {
  double sentBytes = 0;
  double hostUs = 0;  // inside our association's calls
  double peerUs = 0;  // inside usrsctp's
  std::vector<double> latencyUs;
};

// The index goes into bytes 0 to 3 and the send time into bytes 4 to 11, so size must be at least
// 12; the smallest registered is 100. Host byte order will do, as both ends run in this process.
std::string Stamped(uint32_t index, uint32_t size, uint64_t nowUs) {
  std::string m(size, 'b');
  std::memcpy(m.data(), &index, 4);
  std::memcpy(m.data() + 4, &nowUs, 8);
  return m;
}

void CollectLatency(const std::vector<LinkMessage>& received, Figures* figures) {
  for (const LinkMessage& m : received) {
    uint64_t sentUs = 0;
    std::memcpy(&sentUs, m.data.data() + 4, 8);
    figures->latencyUs.push_back(static_cast<double>(m.atUs - sentUs));
  }
}

// hostSends: our association sends and usrsctp receives; else the other way round.
void Transfer(bool hostSends, double loss, uint32_t delayMs, uint32_t size, Figures* figures, uint32_t seed) {
  UsrsctpLink link({loss, 0, 0, delayMs}, seed, kDtlsLimit, true);
  if (!link.Open(1, "input", 20000)) return;
  // Whatever opening the channel left at the peer must neither count towards the 2000 messages nor
  // be read as a time stamp.
  link.peerReceived.clear();
  int next = 0;
  std::vector<LinkMessage>& received = hostSends ? link.peerReceived : link.hostReceived;
  // The run ends when the receiver has everything; the step limit ends one that stalls.
  for (int step = 0; step < 20000000 && static_cast<int>(received.size()) < kMessagesPerRun; ++step) {
    while (next < kMessagesPerRun) {
      // A refused message is built again with a new time at the next attempt, so latency starts at
      // the accepted send and leaves out the wait for room.
      std::string m = Stamped(static_cast<uint32_t>(next), size, link.NowUs());
      const auto start = std::chrono::steady_clock::now();
      bool queued = hostSends ? SctpSendMessage(link.host(), reinterpret_cast<const uint8_t*>(m.data()), size) == 0
                              : link.PeerSend(1, m);
      // This call goes straight to the association, so its time is taken here, refused attempts
      // included. The link's own figure is added after the loop.
      if (hostSends) figures->hostUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!queued) break;
      ++next;
    }
    link.Step();
  }
  // Counts what arrived, not what was queued.
  figures->sentBytes += static_cast<double>(received.size()) * size;
  figures->hostUs += link.hostUs;
  figures->peerUs += link.peerUs;
  CollectLatency(received, figures);
}

void BM_Sctp(benchmark::State& state, bool hostSends, double loss, uint32_t delayMs) {
  const auto size = static_cast<uint32_t>(state.range(0));
  Figures figures;
  uint32_t seed = 1;
  // Seeds 1, 2, 3 and so on give each iteration its own link behaviour, yet the same sequence in
  // every run.
  for (auto _ : state) Transfer(hostSends, loss, delayMs, size, &figures, seed++);
  state.SetBytesProcessed(static_cast<int64_t>(figures.sentBytes));
  state.SetItemsProcessed(static_cast<int64_t>(figures.latencyUs.size()));
  // Each stack's own time per megabyte carried, and the throughput one core of it would reach.
  const double megabytes = figures.sentBytes / 1e6;
  if (megabytes > 0) {
    // The inverse is the throughput of one core: 4000 us per MB means 250 MB/s.
    state.counters["host_us_per_MB"] = figures.hostUs / megabytes;
    state.counters["usrsctp_us_per_MB"] = figures.peerUs / megabytes;
  }
  if (!figures.latencyUs.empty()) {
    std::sort(figures.latencyUs.begin(), figures.latencyUs.end());
    double sum = 0;
    for (double l : figures.latencyUs) sum += l;
    state.counters["lat_mean_us"] = sum / static_cast<double>(figures.latencyUs.size());
    state.counters["lat_p50_us"] = figures.latencyUs[figures.latencyUs.size() / 2];
    // With 2000 samples this is index 1980 of the sorted list. The integer division stays below
    // the size for any list that is not empty.
    state.counters["lat_p99_us"] = figures.latencyUs[figures.latencyUs.size() * 99 / 100];
  }
}

// Rates are per wall-clock second: on a delayed link the thread can spend time waiting, which CPU
// time would hide.
BENCHMARK_CAPTURE(BM_Sctp, HostToUsrsctp_Lossless, true, 0.0, 0)->Arg(100)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sctp, HostToUsrsctp_Loss2, true, 0.02, 0)->Arg(100)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sctp, HostToUsrsctp_Delay20ms, true, 0.0, 20)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sctp, UsrsctpToHost_Lossless, false, 0.0, 0)->Arg(100)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sctp, UsrsctpToHost_Loss2, false, 0.02, 0)->Arg(100)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sctp, UsrsctpToHost_Delay20ms, false, 0.0, 20)->Arg(1000)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
