// Synthetic stereo test signals for the CELT encoder's tests and benchmark: interleaved 16-bit
// PCM at 48 kHz, deterministic (seeded), each aimed at a part of the encoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace brindle::test {

inline constexpr int kCeltTestRate = 48000;
inline constexpr int kCeltTestFrame = 960;

using StereoPcm = std::vector<std::int16_t>;  // Interleaved left, right.

inline std::int16_t ClampSample(double v) {
  return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// Fills `frames` frames from a function of (sample index, channel) returning a double sample.
template <typename Fn>
StereoPcm MakeSignal(int frames, Fn fn) {
  StereoPcm pcm(static_cast<std::size_t>(frames) * kCeltTestFrame * 2);
  for (std::size_t i = 0; i < pcm.size() / 2; i++) {
    pcm[2 * i] = ClampSample(fn(static_cast<int>(i), 0));
    pcm[2 * i + 1] = ClampSample(fn(static_cast<int>(i), 1));
  }
  return pcm;
}

inline double Tone(int i, double hz) {
  return std::sin(2.0 * std::numbers::pi * hz * i / kCeltTestRate);
}

// Music-like: a few chords of decaying harmonic notes with a little stereo spread.
inline StereoPcm MusicSignal(int frames, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  static constexpr double kNotes[] = {220.0, 277.18, 329.63, 392.0, 440.0, 523.25, 659.25};
  const int noteSamples = kCeltTestRate / 4;
  std::vector<double> pitches;
  for (int n = 0; n * noteSamples < frames * kCeltTestFrame + noteSamples; n++) {
    pitches.push_back(kNotes[rng() % 7]);
  }
  return MakeSignal(frames, [&](int i, int c) {
    const int note = i / noteSamples;
    const double t = static_cast<double>(i % noteSamples) / kCeltTestRate;
    double v = 0.0;
    for (int h = 1; h <= 6; h++) {
      v += std::sin(2.0 * std::numbers::pi * pitches[note] * h * (i / double(kCeltTestRate)) +
                    c * 0.3 * h) /
           h;
    }
    const double bass = 0.5 * Tone(i, pitches[note] / 4.0);
    return 6000.0 * std::exp(-3.0 * t) * v + 3000.0 * bass + 30.0 * noise(rng);
  });
}

// Speech-like: a glottal pulse train (varying pitch) through two formant resonators, in
// syllables separated by pauses, with unvoiced noise bursts.
inline StereoPcm SpeechSignal(int frames, unsigned seed = 2) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int total = frames * kCeltTestFrame;
  std::vector<double> mono(static_cast<std::size_t>(total));
  double phase = 0.0;
  double f1[2] = {0, 0};
  double f2[2] = {0, 0};
  for (int i = 0; i < total; i++) {
    const double t = static_cast<double>(i) / kCeltTestRate;
    const double syllable = std::fmod(t, 0.3);
    const bool voiced = syllable < 0.2;
    const bool fricative = syllable >= 0.2 && syllable < 0.24;
    const double pitch = 120.0 + 30.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    phase += pitch / kCeltTestRate;
    double excitation = 0.0;
    if (voiced && phase >= 1.0) excitation = 1.0;
    if (phase >= 1.0) phase -= 1.0;
    if (fricative) excitation = 0.15 * noise(rng);
    // Two-pole resonators near 700 Hz and 1,800 Hz.
    auto resonate = [](double in, double* s, double hz, double r) {
      const double w = 2.0 * std::numbers::pi * hz / kCeltTestRate;
      const double out = in + 2.0 * r * std::cos(w) * s[0] - r * r * s[1];
      s[1] = s[0];
      s[0] = out;
      return out;
    };
    const double a = resonate(excitation, f1, 700.0, 0.97);
    const double b = resonate(excitation, f2, 1800.0, 0.95);
    const double envelope = voiced ? std::sin(std::numbers::pi * syllable / 0.2) : 1.0;
    mono[static_cast<std::size_t>(i)] = 900.0 * envelope * (a + 0.6 * b);
  }
  return MakeSignal(frames, [&](int i, int c) {
    return mono[static_cast<std::size_t>(i)] * (c == 0 ? 1.0 : 0.8);
  });
}

// White noise, independent per channel.
inline StereoPcm NoiseSignal(int frames, double amplitude, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  return MakeSignal(frames, [&](int, int) { return amplitude * noise(rng); });
}

// The delay (0..maxDelay samples) at which `decoded` best matches `input` (left channels,
// cross-correlation past the first 0.1 s).
inline int FindCodecDelay(const StereoPcm& input, const StereoPcm& decoded, int maxDelay = 2000) {
  const int samples = static_cast<int>(std::min(input.size(), decoded.size()) / 2);
  int bestDelay = 0;
  double bestCorrelation = -1e300;
  for (int delay = 0; delay <= maxDelay; delay++) {
    double correlation = 0.0;
    for (int i = 4800; i + delay < samples; i += 3) {
      correlation += static_cast<double>(input[2 * i]) * decoded[2 * (i + delay)];
    }
    if (correlation > bestCorrelation) {
      bestCorrelation = correlation;
      bestDelay = delay;
    }
  }
  return bestDelay;
}

}  // namespace brindle::test
