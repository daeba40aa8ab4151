// The cost of one SACK to the sender: 128 outstanding chunks, the same SACK applied again and
// again, with 1, 32 or 283 gap blocks (283 fill one 1,160-byte packet). The blocks are those of
// a hostile peer: each covers the whole queue.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {

constexpr int kOutstanding = 128;
constexpr uint32_t kMessageBytes = 1000;

// An established association whose output goes nowhere, with kOutstanding chunks sent.
SctpAssociation* AssociationWithOutstandingChunks() {
  SctpAssociationConfig config{};
  config.output = [](void*, const uint8_t*, int32_t length) { return static_cast<int>(length); };
  SctpAssociation* a = SctpAssociationCreate(&config);
  if (!a) return nullptr;
  a->state.store(kSctpEstablished);
  a->channelOpen.store(1);
  a->cwnd = kSctpMaxCwnd;
  std::vector<uint8_t> message(kMessageBytes, 'm');
  for (int queued = 0; queued < kOutstanding;) {
    for (uint32_t i = 0; i < kSctpSendRingMessages && queued < kOutstanding; ++i, ++queued)
      SctpSendMessage(a, message.data(), kMessageBytes);
    SctpOnTimer(a, 1);
  }
  return a;
}

std::vector<uint8_t> SackValue(uint32_t cumTsn, int blocks) {
  std::vector<uint8_t> v(12 + 4 * static_cast<size_t>(blocks));
  SctpStore32(v.data(), cumTsn);
  SctpStore32(v.data() + 4, kSctpReceiveWindow);
  SctpStore16(v.data() + 8, static_cast<uint16_t>(blocks));
  for (int k = 0; k < blocks; ++k) {
    SctpStore16(v.data() + 12 + 4 * k, 2);
    SctpStore16(v.data() + 14 + 4 * k, kOutstanding);
  }
  return v;
}

void BM_SackGapBlocks(benchmark::State& state) {
  SctpAssociation* a = AssociationWithOutstandingChunks();
  if (!a || a->queueTail - a->queueHead != static_cast<uint32_t>(kOutstanding)) {
    state.SkipWithError("queue not filled");
    SctpAssociationFree(a);
    return;
  }
  // The first chunk stays missing, so nothing leaves the queue.
  const std::vector<uint8_t> sack = SackValue(a->localInitialTsn - 1, static_cast<int>(state.range(0)));
  uint64_t nowMs = 2;
  for (auto _ : state) {
    SctpOnSack(a, sack.data(), static_cast<uint32_t>(sack.size()), nowMs++);
    benchmark::DoNotOptimize(a->bytesInFlight);
  }
  state.counters["sacks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SctpAssociationFree(a);
}
BENCHMARK(BM_SackGapBlocks)->Arg(1)->Arg(32)->Arg(283)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
