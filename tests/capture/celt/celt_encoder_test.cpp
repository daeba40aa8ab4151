// The CELT encoder against libopus's decoder: every packet must decode to the same final range
// state as our encoder ended with (RFC 6716: the range coders of both sides run in lock step),
// across stimuli aimed at each coding branch; and the decoded sound must resemble the input.
#include "capture/celt/celt_encoder.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/capture/celt/celt_test_signals.h"

namespace brindle {
namespace {

using test::kCeltTestFrame;
using test::kCeltTestRate;
using test::MakeSignal;
using test::StereoPcm;
using test::Tone;

struct EncoderDeleter {
  void operator()(CeltEncoder* e) const { CeltEncoderDestroy(e); }
};
struct DecoderDeleter {
  void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
using EncoderPtr = std::unique_ptr<CeltEncoder, EncoderDeleter>;
using DecoderPtr = std::unique_ptr<OpusDecoder, DecoderDeleter>;

DecoderPtr MakeDecoder() {
  int error = 0;
  DecoderPtr decoder(opus_decoder_create(kCeltTestRate, 2, &error));
  EXPECT_EQ(error, OPUS_OK);
  return decoder;
}

struct RunResult {
  int firstMismatch = -1;  // Packet index, -1 when every final range matched.
  int frames = 0;
  int silentPackets = 0;
  StereoPcm decoded;
};

// Encodes every frame, decodes it with libopus and compares the final ranges.
RunResult EncodeAndDecode(const StereoPcm& pcm) {
  RunResult result;
  EncoderPtr encoder(CeltEncoderCreate());
  DecoderPtr decoder = MakeDecoder();
  const int frames = static_cast<int>(pcm.size() / (2 * kCeltTestFrame));
  result.decoded.resize(pcm.size());
  std::uint8_t packet[kCeltPacketBytes];
  for (int f = 0; f < frames; f++) {
    const int length = CeltEncodeFrame(encoder.get(), pcm.data() + 2 * kCeltTestFrame * f, packet);
    EXPECT_TRUE(length == kCeltPacketBytes || length == 3) << "packet " << f << " length " << length;
    if (length <= 0) break;
    if (length == 3) result.silentPackets++;
    const int samples = opus_decode(decoder.get(), packet, length,
                                    result.decoded.data() + 2 * kCeltTestFrame * f, kCeltTestFrame, 0);
    EXPECT_EQ(samples, kCeltTestFrame) << "packet " << f;
    opus_uint32 range = 0;
    opus_decoder_ctl(decoder.get(), OPUS_GET_FINAL_RANGE(&range));
    if (range != CeltEncoderFinalRange(encoder.get()) && result.firstMismatch < 0) {
      result.firstMismatch = f;
    }
    result.frames++;
  }
  return result;
}

struct Stimulus {
  std::string name;
  std::function<StereoPcm()> make;
};

constexpr int kFrames = 60;  // 1.2 s per stimulus keeps the sanitizer run short.

std::vector<Stimulus> Stimuli() {
  std::vector<Stimulus> s;
  s.push_back({"silence", [] { return MakeSignal(kFrames, [](int, int) { return 0.0; }); }});
  s.push_back({"one sample after silence", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   return i == 10 * kCeltTestFrame + 300 && c == 0 ? 1.0 : 0.0;
                 });
               }});
  s.push_back({"mid-frame impulses", [] {
                 std::mt19937 rng(7);
                 std::uniform_real_distribution<double> n(-1.0, 1.0);
                 return MakeSignal(kFrames, [&](int i, int) {
                   const double quiet = 20.0 * n(rng);
                   return i % (5 * kCeltTestFrame) == 2 * kCeltTestFrame + 480 ? 30000.0 : quiet;
                 });
               }});
  s.push_back({"steady tones", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   return 8000.0 * Tone(i, c == 0 ? 440.0 : 1000.0) + 2000.0 * Tone(i, 3150.0);
                 });
               }});
  s.push_back({"sweep", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   const double t = static_cast<double>(i) / kCeltTestRate;
                   const double phase = 2.0 * std::numbers::pi * (20.0 * t + 8000.0 * t * t);
                   return 12000.0 * std::sin(phase + c);
                 });
               }});
  for (double level : {30.0, 1000.0, 30000.0}) {
    s.push_back({"white noise " + std::to_string(static_cast<int>(level)),
                 [level] { return test::NoiseSignal(kFrames, level); }});
  }
  s.push_back({"silent right channel", [] {
                 StereoPcm pcm = test::MusicSignal(kFrames);
                 for (std::size_t i = 1; i < pcm.size(); i += 2) pcm[i] = 0;
                 return pcm;
               }});
  s.push_back({"identical channels", [] {
                 StereoPcm pcm = test::MusicSignal(kFrames);
                 for (std::size_t i = 1; i < pcm.size(); i += 2) pcm[i] = pcm[i - 1];
                 return pcm;
               }});
  s.push_back({"anti-phase channels", [] {
                 StereoPcm pcm = test::SpeechSignal(kFrames);
                 for (std::size_t i = 1; i < pcm.size(); i += 2) {
                   pcm[i] = static_cast<std::int16_t>(-std::max<int>(pcm[i - 1], -32767));
                 }
                 return pcm;
               }});
  s.push_back({"loud low bands in transient frames", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   const int inFrame = i % (3 * kCeltTestFrame);
                   const bool on = inFrame >= 1400 && inFrame < 2600;
                   return on ? 28000.0 * Tone(i, 60.0 + 40.0 * c) + 4000.0 * Tone(i, 180.0) : 0.0;
                 });
               }});
  s.push_back({"sparse spectrum", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   return 20000.0 * Tone(i, 250.0) + 100.0 * Tone(i, 12000.0 + 500.0 * c);
                 });
               }});
  s.push_back({"harmonics every third (band skipping)", [] {
                 return MakeSignal(kFrames, [](int i, int c) {
                   double v = 0.0;
                   for (int h = 1; h < 40; h++) {
                     v += std::sin(2.0 * std::numbers::pi * 100.0 * h * i / kCeltTestRate + h * c) *
                          (h % 3 == 0 ? 1.0 : 0.05);
                   }
                   return 2000.0 * v;
                 });
               }});
  s.push_back({"strong peaks", [] {
                 std::mt19937 rng(11);
                 std::uniform_real_distribution<double> n(-1.0, 1.0);
                 return MakeSignal(kFrames, [&](int i, int) {
                   return 25000.0 * Tone(i, 2500.0) + 15000.0 * Tone(i, 7000.0) + 50.0 * n(rng);
                 });
               }});
  s.push_back({"seeded random pcm", [] {
                 std::mt19937 rng(1234);
                 return MakeSignal(kFrames, [&](int, int) {
                   return static_cast<double>(static_cast<std::int16_t>(rng() & 0xFFFF));
                 });
               }});
  s.push_back({"music", [] { return test::MusicSignal(kFrames); }});
  s.push_back({"speech", [] { return test::SpeechSignal(kFrames); }});
  return s;
}

TEST(CeltEncoderTest, EveryPacketMatchesTheDecodersFinalRange) {
  for (const Stimulus& stimulus : Stimuli()) {
    SCOPED_TRACE(stimulus.name);
    const StereoPcm pcm = stimulus.make();
    const RunResult result = EncodeAndDecode(pcm);
    EXPECT_EQ(result.frames, kFrames);
    EXPECT_EQ(result.firstMismatch, -1) << "first packet whose final range differs";
  }
}

// The fixed configuration is 320-byte frames, but every budget rule must hold at any size: small
// frames reach the coarse-energy fallbacks, the skipped allocation steps and the final bits.
TEST(CeltEncoderTest, OtherFrameSizesStayInLockStepWithTheDecoder) {
  const StereoPcm music = test::MusicSignal(12);
  const StereoPcm impulses = MakeSignal(12, [](int i, int) {
    return i % (3 * kCeltTestFrame) == 1200 ? 25000.0 : 10.0 * Tone(i, 300.0);
  });
  for (int frameBytes : {3, 5, 8, 12, 20, 31, 32, 40, 64, 100, 160, 250, 400, 479, 1000}) {
    for (const StereoPcm* pcm : {&music, &impulses}) {
      SCOPED_TRACE(::testing::Message() << frameBytes << " bytes, "
                                        << (pcm == &music ? "music" : "impulses"));
      EncoderPtr encoder(CeltEncoderCreate());
      encoder->frameBytes = frameBytes;
      DecoderPtr decoder = MakeDecoder();
      std::uint8_t packet[480];
      std::int16_t out[2 * kCeltTestFrame];
      for (int f = 0; f < 12; f++) {
        const int length = CeltEncodeFrame(encoder.get(), pcm->data() + 2 * kCeltTestFrame * f, packet);
        ASSERT_EQ(length, std::min(frameBytes, 479) + 1) << "packet " << f;
        ASSERT_EQ(opus_decode(decoder.get(), packet, length, out, kCeltTestFrame, 0), kCeltTestFrame);
        opus_uint32 range = 0;
        opus_decoder_ctl(decoder.get(), OPUS_GET_FINAL_RANGE(&range));
        ASSERT_EQ(range, CeltEncoderFinalRange(encoder.get())) << "packet " << f;
      }
    }
  }
}

TEST(CeltEncoderTest, PacketIsCeltOnlyFullbandStereo20msOf321Bytes) {
  EncoderPtr encoder(CeltEncoderCreate());
  const StereoPcm pcm = test::MusicSignal(1);
  std::uint8_t packet[kCeltPacketBytes];
  ASSERT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), packet), kCeltPacketBytes);
  EXPECT_EQ(packet[0], 0xFC);
  EXPECT_EQ(opus_packet_get_bandwidth(packet), OPUS_BANDWIDTH_FULLBAND);
  EXPECT_EQ(opus_packet_get_nb_channels(packet), 2);
  EXPECT_EQ(opus_packet_get_nb_frames(packet, kCeltPacketBytes), 1);
  EXPECT_EQ(opus_packet_get_samples_per_frame(packet, kCeltTestRate), kCeltTestFrame);
  DecoderPtr decoder = MakeDecoder();
  std::int16_t out[2 * kCeltTestFrame];
  EXPECT_EQ(opus_decode(decoder.get(), packet, kCeltPacketBytes, out, kCeltTestFrame, 0),
            kCeltTestFrame);
}

TEST(CeltEncoderTest, SilenceGivesThreeBytePacketsAndResetsTheEnergyHistory) {
  EncoderPtr encoder(CeltEncoderCreate());
  const StereoPcm music = test::MusicSignal(3);
  std::uint8_t packet[kCeltPacketBytes];
  for (int f = 0; f < 3; f++) {
    ASSERT_EQ(CeltEncodeFrame(encoder.get(), music.data() + 2 * kCeltTestFrame * f, packet),
              kCeltPacketBytes);
  }
  const std::vector<std::int16_t> zeros(2 * kCeltTestFrame, 0);
  // The first frames still hold the music's overlap; then silence.
  int silent = 0;
  for (int f = 0; f < 4; f++) {
    const int length = CeltEncodeFrame(encoder.get(), zeros.data(), packet);
    if (length == 3) {
      silent++;
      EXPECT_EQ(packet[0], 0xFC);
    }
  }
  EXPECT_GE(silent, 3);
  for (float e : encoder->oldBandE) EXPECT_EQ(e, -28.0f);
  EXPECT_EQ(encoder->consecTransients, 0);
}

TEST(CeltEncoderTest, OneSampleAfterSilenceGivesAFullFrame) {
  EncoderPtr encoder(CeltEncoderCreate());
  std::vector<std::int16_t> pcm(2 * kCeltTestFrame, 0);
  std::uint8_t packet[kCeltPacketBytes];
  EXPECT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), packet), 3);
  pcm[2 * 500] = 1;
  EXPECT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), packet), kCeltPacketBytes);
}

TEST(CeltEncoderTest, MissingArgumentsGiveMinusOne) {
  EncoderPtr encoder(CeltEncoderCreate());
  std::vector<std::int16_t> pcm(2 * kCeltTestFrame, 0);
  std::uint8_t packet[kCeltPacketBytes];
  EXPECT_EQ(CeltEncodeFrame(nullptr, pcm.data(), packet), -1);
  EXPECT_EQ(CeltEncodeFrame(encoder.get(), nullptr, packet), -1);
  EXPECT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), nullptr), -1);
  pcm[0] = 1000;
  encoder->frameBytes = 2;
  EXPECT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), packet), -1);
}

// Pre-emphasised analysis buffer (as the encoder builds it) of frame `frame` of a mono signal.
std::vector<float> AnalysisBuffer(const std::function<double(int)>& signal, int frame) {
  std::vector<float> buffer(1080);
  const int first = frame * kCeltTestFrame - 120;
  for (int i = 0; i < 1080; i++) {
    const float x = static_cast<float>(std::lround(signal(first + i)));
    const float previous = static_cast<float>(std::lround(signal(first + i - 1)));
    buffer[i] = x - 0.8500061f * previous;
  }
  return buffer;
}

TEST(CeltEncoderTest, SteadyTonesAreNeverTransient) {
  for (double amplitude : {1000.0, 8000.0, 30000.0}) {
    for (double hz : {60.0, 100.0, 440.0, 1000.0, 5000.0, 15000.0}) {
      SCOPED_TRACE(std::to_string(amplitude) + " at " + std::to_string(hz) + " Hz");
      for (int frame = 1; frame < 12; frame++) {
        const std::vector<float> buffer =
            AnalysisBuffer([&](int i) { return amplitude * Tone(i, hz); }, frame);
        const float* channels[2] = {buffer.data(), buffer.data()};
        EXPECT_FALSE(CeltTransientAnalysis(channels)) << "frame " << frame;
      }
    }
  }
}

TEST(CeltEncoderTest, AnImpulseInAQuietFrameIsTransient) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> quiet(4 * kCeltTestFrame);
  for (double& v : quiet) v = 20.0 * noise(rng);
  quiet[2 * kCeltTestFrame + 480] = 30000.0;
  const std::vector<float> buffer =
      AnalysisBuffer([&](int i) { return quiet[static_cast<std::size_t>(i)]; }, 2);
  const float* channels[2] = {buffer.data(), buffer.data()};
  EXPECT_TRUE(CeltTransientAnalysis(channels));
}

TEST(CeltEncoderTest, ABlockPeakBelow64NeverTriggers) {
  std::vector<float> zeros(1080, 0.0f);
  std::vector<float> left(1080, 0.0f);
  left[600] = 30.0f;  // Second-difference peak 60.
  const float* channels[2] = {left.data(), zeros.data()};
  EXPECT_FALSE(CeltTransientAnalysis(channels));
  left[600] = 33.0f;  // 66.
  EXPECT_TRUE(CeltTransientAnalysis(channels));
}

TEST(CeltEncoderTest, ACorruptedPacketNoLongerMatches) {
  // The oracle has teeth: one changed byte moves the decoder's final range.
  EncoderPtr encoder(CeltEncoderCreate());
  DecoderPtr decoder = MakeDecoder();
  const StereoPcm pcm = test::MusicSignal(2);
  std::uint8_t packet[kCeltPacketBytes];
  std::int16_t out[2 * kCeltTestFrame];
  ASSERT_EQ(CeltEncodeFrame(encoder.get(), pcm.data(), packet), kCeltPacketBytes);
  packet[20] ^= 0x10;
  ASSERT_EQ(opus_decode(decoder.get(), packet, kCeltPacketBytes, out, kCeltTestFrame, 0),
            kCeltTestFrame);
  opus_uint32 range = 0;
  opus_decoder_ctl(decoder.get(), OPUS_GET_FINAL_RANGE(&range));
  EXPECT_NE(range, CeltEncoderFinalRange(encoder.get()));
}

// Signal-to-noise ratio in dB of `decoded` against `input` (left and right together), after
// finding the codec delay by cross-correlation.
double AlignedSnrDb(const StereoPcm& input, const StereoPcm& decoded) {
  const int samples = static_cast<int>(input.size() / 2);
  const int bestDelay = test::FindCodecDelay(input, decoded, 1200);
  double signal = 0.0;
  double noise = 0.0;
  for (int i = 4800; i + bestDelay < samples; i++) {
    for (int c = 0; c < 2; c++) {
      const double x = input[2 * i + c];
      const double d = x - decoded[2 * (i + bestDelay) + c];
      signal += x * x;
      noise += d * d;
    }
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

TEST(CeltEncoderTest, DecodedMusicAndSpeechStayAboveAQualityFloor) {
  struct Case {
    const char* name;
    StereoPcm pcm;
  };
  const Case cases[] = {{"music", test::MusicSignal(100)}, {"speech", test::SpeechSignal(100)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = EncodeAndDecode(c.pcm);
    const double snr = AlignedSnrDb(c.pcm, result.decoded);
    RecordProperty(std::string(c.name) + "_snr_db", std::to_string(snr));
    EXPECT_GT(snr, 10.0);
  }
}

}  // namespace
}  // namespace brindle
