// Our CELT encoder against libopus on the same 60 s stereo signals (music-like, speech-like,
// noise): encoding speed as a real-time factor on one core ("rtf": seconds of audio per second
// of encoding), and the quality of what libopus's decoder makes of each stream (segmental SNR
// and log-spectral distance, in dB). libopus runs CELT-only (restricted low delay), 20 ms,
// 48 kHz stereo, hard CBR at our packet size of 321 bytes, at every complexity from 0 to 10.
#include <benchmark/benchmark.h>
#include <opus.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "capture/celt/celt_encoder.h"
#include "capture/celt/celt_mdct.h"
#include "tests/capture/celt/celt_test_signals.h"

namespace brindle {
namespace {

using test::kCeltTestFrame;
using test::StereoPcm;

constexpr int kSeconds = 60;
constexpr int kFrames = kSeconds * 50;
constexpr int kLibopusBitrate = kCeltPacketBytes * 8 * 50;  // 321-byte packets every 20 ms.

const StereoPcm& Signal(int which) {
  static const std::vector<StereoPcm> signals = [] {
    std::vector<StereoPcm> s;
    s.push_back(test::MusicSignal(kFrames));
    s.push_back(test::SpeechSignal(kFrames));
    s.push_back(test::NoiseSignal(kFrames, 4000.0));
    return s;
  }();
  return signals[static_cast<std::size_t>(which)];
}
const char* SignalName(int which) {
  static const char* names[] = {"music", "speech", "noise"};
  return names[which];
}

using Packets = std::vector<std::vector<std::uint8_t>>;

// Encoders behind one shape: Encode(frame pcm, packet) -> length.
struct OurEncoder {
  CeltEncoder* encoder = CeltEncoderCreate();
  ~OurEncoder() { CeltEncoderDestroy(encoder); }
  int Encode(const std::int16_t* pcm, std::uint8_t* packet) {
    return CeltEncodeFrame(encoder, pcm, packet);
  }
};

struct LibopusEncoder {
  OpusEncoder* encoder = nullptr;
  explicit LibopusEncoder(int complexity) {
    int error = 0;
    encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
    if (error != OPUS_OK) std::abort();
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(kLibopusBitrate));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_FULLBAND));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(complexity));
  }
  ~LibopusEncoder() { opus_encoder_destroy(encoder); }
  int Encode(const std::int16_t* pcm, std::uint8_t* packet) {
    return opus_encode(encoder, pcm, kCeltTestFrame, packet, kCeltPacketBytes);
  }
};

template <typename Encoder>
Packets EncodeAll(Encoder& encoder, const StereoPcm& pcm) {
  Packets packets;
  std::uint8_t packet[kCeltPacketBytes];
  for (int f = 0; f < kFrames; f++) {
    const int length = encoder.Encode(pcm.data() + 2 * kCeltTestFrame * f, packet);
    packets.emplace_back(packet, packet + std::max(length, 0));
  }
  return packets;
}

StereoPcm DecodeAll(const Packets& packets) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  StereoPcm out(static_cast<std::size_t>(kFrames) * kCeltTestFrame * 2);
  for (int f = 0; f < kFrames; f++) {
    const auto& p = packets[static_cast<std::size_t>(f)];
    // A packet that fails to decode leaves its frame silent, which the quality shows.
    if (opus_decode(decoder, p.data(), static_cast<opus_int32>(p.size()),
                    out.data() + 2 * kCeltTestFrame * f, kCeltTestFrame, 0) != kCeltTestFrame) {
      std::fprintf(stderr, "packet %d did not decode\n", f);
    }
  }
  opus_decoder_destroy(decoder);
  return out;
}

struct Quality {
  double segmentalSnrDb;
  double logSpectralDistanceDb;
  double packetBytes;
};

// Segmental SNR over 20 ms segments (each clamped to -10..35 dB, silent segments left out) and
// the log-spectral distance over Hann-windowed 480-sample segments, both channels.
Quality Measure(const StereoPcm& input, const Packets& packets) {
  const StereoPcm decoded = DecodeAll(packets);
  const int delay = test::FindCodecDelay(input, decoded);
  const int samples = static_cast<int>(input.size() / 2) - delay;
  double snrSum = 0.0;
  int snrSegments = 0;
  for (int start = 4800; start + kCeltTestFrame <= samples; start += kCeltTestFrame) {
    for (int c = 0; c < 2; c++) {
      double signal = 0.0;
      double noise = 0.0;
      for (int i = start; i < start + kCeltTestFrame; i++) {
        const double x = input[static_cast<std::size_t>(2 * i + c)];
        const double d = x - decoded[static_cast<std::size_t>(2 * (i + delay) + c)];
        signal += x * x;
        noise += d * d;
      }
      if (signal < kCeltTestFrame * 100.0) continue;  // Below -50 dBFS: a pause.
      snrSum += std::clamp(10.0 * std::log10(signal / std::max(noise, 1e-9)), -10.0, 35.0);
      snrSegments++;
    }
  }
  CeltTransformTables tables;
  CeltInitTransformTables(&tables);
  constexpr int kLsdSize = 480;
  std::complex<float> a[kLsdSize], b[kLsdSize], fa[kLsdSize], fb[kLsdSize], work[kLsdSize];
  double lsdSum = 0.0;
  int lsdSegments = 0;
  for (int start = 4800; start + kLsdSize <= samples; start += kLsdSize) {
    for (int c = 0; c < 2; c++) {
      double energy = 0.0;
      for (int i = 0; i < kLsdSize; i++) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kLsdSize);
        const double x = input[static_cast<std::size_t>(2 * (start + i) + c)];
        energy += x * x;
        a[i] = static_cast<float>(w * x);
        b[i] = static_cast<float>(w * decoded[static_cast<std::size_t>(2 * (start + i + delay) + c)]);
      }
      if (energy < kLsdSize * 100.0) continue;
      CeltFft(tables, kLsdSize, a, fa, work);
      CeltFft(tables, kLsdSize, b, fb, work);
      double sum = 0.0;
      for (int k = 1; k < kLsdSize / 2; k++) {
        const double pa = std::norm(fa[k]) + 1e-3;
        const double pb = std::norm(fb[k]) + 1e-3;
        const double d = 10.0 * std::log10(pa / pb);
        sum += d * d;
      }
      lsdSum += std::sqrt(sum / (kLsdSize / 2 - 1));
      lsdSegments++;
    }
  }
  double bytes = 0.0;
  for (const auto& p : packets) bytes += static_cast<double>(p.size());
  return {snrSum / std::max(snrSegments, 1), lsdSum / std::max(lsdSegments, 1),
          bytes / static_cast<double>(packets.size())};
}

void Report(benchmark::State& state, const StereoPcm& pcm, const Packets& packets, int which) {
  const Quality q = Measure(pcm, packets);
  state.SetLabel(SignalName(which));
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(kSeconds) *
                                                 static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  state.counters["segsnr_db"] = q.segmentalSnrDb;
  state.counters["lsd_db"] = q.logSpectralDistanceDb;
  state.counters["packet_bytes"] = q.packetBytes;
}

void BM_EncodeOurs(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const StereoPcm& pcm = Signal(which);
  Packets packets;
  for (auto _ : state) {
    OurEncoder encoder;
    packets = EncodeAll(encoder, pcm);
    benchmark::DoNotOptimize(packets.data());
  }
  Report(state, pcm, packets, which);
}

// libopus over its whole complexity range (default 9): at equal bytes, where its speed meets
// ours, which quality it has there.
void BM_EncodeLibopus(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const StereoPcm& pcm = Signal(which);
  Packets packets;
  for (auto _ : state) {
    LibopusEncoder encoder(static_cast<int>(state.range(1)));
    packets = EncodeAll(encoder, pcm);
    benchmark::DoNotOptimize(packets.data());
  }
  Report(state, pcm, packets, which);
}

BENCHMARK(BM_EncodeOurs)->ArgName("signal")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibopus)
    ->ArgNames({"signal", "complexity"})
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, 10, 1)})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brindle

BENCHMARK_MAIN();
