// The whole capture over a PulseAudio daemon of the test's own: sound played into its default
// sink comes out of our packets, as libopus decodes them, like parec records it from the same
// monitor.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio/loopback_audio_capture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::LoopbackAudioCapture;
using brindle::test::PulseServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every packet with its stamp and arrival, decoded to 16-bit stereo as it comes.
class DecodingSink {
 public:
  DecodingSink() {
    int error = 0;
    decoder_ = opus_decoder_create(48000, 2, &error);
  }
  ~DecodingSink() { opus_decoder_destroy(decoder_); }

  // The callback keeps a pointer to this object, so the sink has to outlive the capture it is
  // given to or be declared before it, as the tests here do.
  brindle::AudioSink sink() {
    return [this](const std::uint8_t* packet, std::int32_t length, std::uint32_t timestamp) {
      std::lock_guard lock(mutex_);
      // 960 samples per channel are 20 ms at 48 kHz, the longest packet this buffer can take;
      // opus_decode returns an error for a longer one.
      std::int16_t pcm[960 * 2];
      const int frames = opus_decode(decoder_, packet, length, pcm, 960, 0);
      // The decoder counts samples per channel, so a full packet adds 960 x 2 = 1920 values. A
      // packet that fails to decode adds none, but still leaves its stamp and arrival, which keeps
      // those two vectors in step.
      if (frames > 0) samples_.insert(samples_.end(), pcm, pcm + frames * 2);
      stamps_.push_back(timestamp);
      arrivals_.push_back(Clock::now());
    };
  }
  // A copy made under the lock, so the caller can walk through it while packets may still be
  // arriving.
  std::vector<std::int16_t> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<std::uint32_t> stamps() const {
    std::lock_guard lock(mutex_);
    return stamps_;
  }
  std::vector<Clock::time_point> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  // Guards the decoder's running state as well as the three vectors; mutable because the const
  // readers lock it too.
  mutable std::mutex mutex_;
  OpusDecoder* decoder_ = nullptr;
  std::vector<std::int16_t> samples_;
  std::vector<std::uint32_t> stamps_;
  std::vector<Clock::time_point> arrivals_;
};

std::vector<double> Left(const std::vector<std::int16_t>& stereo) {
  std::vector<double> left;
  // Interleaved stereo has the left channel at even indexes. Dividing by 32768 maps the samples to
  // -1 up to just below 1.
  for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i] / 32768.0);
  return left;
}

std::vector<std::int16_t> ReadRaw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Whole samples only: an odd last byte is dropped, and a file that can't be opened gives an
  // empty result. The copy takes the bytes as they lie, so s16le data needs a little-endian host.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The part of a recording where the sound plays: from the first to the last sample above -40
// dBFS, less 100 ms at each end.
std::vector<double> Audible(const std::vector<double>& signal) {
  // These start values make a signal with nothing above the threshold end with first >= last,
  // which returns empty below.
  std::size_t first = signal.size(), last = 0;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    if (std::fabs(signal[i]) > 0.01) {
      first = std::min(first, i);
      last = i;
    }
  }
  // Two margins of 4800 samples must fit, or the start iterator would pass the end one. Sound from
  // sample 24000 to 120000 comes back as 28800 to 115200, which is 1.8 s.
  if (first >= last || last - first < 9600) return {};
  return {signal.begin() + static_cast<std::ptrdiff_t>(first + 4800),
          signal.begin() + static_cast<std::ptrdiff_t>(last - 4800)};
}

double Rms(const std::vector<double>& signal) {
  double sum = 0;
  for (const double s : signal) sum += s * s;
  return signal.empty() ? 0 : std::sqrt(sum / signal.size());
}

double ZeroCrossingHz(const std::vector<double>& signal) {
  int crossings = 0;
  // A sine changes sign twice per period, hence the division by 2: 3600 crossings in 86400 samples
  // (1.8 s) are 1000 Hz. Zero counts as positive, so touching it from above is no crossing. The
  // signal must not be empty, which callers assert first.
  for (std::size_t i = 1; i < signal.size(); ++i) crossings += (signal[i - 1] < 0) != (signal[i] < 0);
  return crossings / 2.0 / (signal.size() / 48000.0);
}

// The best normalised correlation of `b` against `a` over lags of up to +-0.5 s, searched on
// every fourth sample and then refined around the best one.
double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
  // Sums only where the two signals overlap at this lag, and divides by the energy of that
  // overlap, so a difference in level doesn't lower the result. A positive lag means `b` is late
  // against `a`.
  auto at = [&](long lag) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); i += 1) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(b.size())) continue;
      ab += a[i] * b[static_cast<std::size_t>(j)];
      aa += a[i] * a[i];
      bb += b[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
  };
  long bestLag = 0;
  double best = -1;
  // The coarse pass steps the lag by 16 samples and leaves the true peak at most 8 samples from a
  // tried lag; the second pass then tries each lag around the winner, the winner included.
  for (long lag = -24000; lag <= 24000; lag += 16) {
    const double c = at(lag);
    if (c > best) best = c, bestLag = lag;
  }
  for (long lag = bestLag - 16; lag <= bestLag + 16; ++lag) best = std::max(best, at(lag));
  return best;
}

class LoopbackPulseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.started()); }

  // Plays a sound ffmpeg makes (lavfi source) into the default sink while parec records the
  // same monitor and our capture runs; returns parec's recording.
  std::vector<std::int16_t> PlayAndCapture(const std::string& source, DecodingSink& sink) {
    const auto wav = folder_.path() / "sound.wav";
    const auto recorded = folder_.path() / "parec.raw";
    CommandOutput("ffmpeg -loglevel error -y -f lavfi -i '" + source + "' -ar 48000 -ac 2 " + wav.string());
    LoopbackAudioCapture capture;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(capture.Start(sink.sink()));
    // parec records until it is stopped, so timeout ends it after 4 s. That covers the 500 ms wait
    // and the 2 s sound with room to spare.
    std::thread recorder([&] {
      CommandOutput("timeout 4 parec --latency-msec=20 --format=s16le --rate=48000 --channels=2 -d speakers.monitor > " +
                    recorded.string());
    });
    // Gives parec time to connect before the sound starts; otherwise its recording could miss the
    // beginning.
    std::this_thread::sleep_for(500ms);
    CommandOutput("paplay " + wav.string());
    // The recording is complete only once parec has exited, so the join has to come before the
    // file is read.
    recorder.join();
    capture.Stop();
    return ReadRaw(recorded);
  }

  PulseServer server_;
  brindle::test::ScopedTempDir folder_;
};

TEST_F(LoopbackPulseTest, ToneComesThroughAtItsFrequencyAndLevel) {
  DecodingSink ours;
  const std::vector<std::int16_t> reference = PlayAndCapture("sine=frequency=1000:duration=2", ours);
  const std::vector<double> captured = Audible(Left(ours.samples()));
  const std::vector<double> expected = Audible(Left(reference));
  // The 2 s tone should leave about 1.8 s after trimming; more than 1 s is enough for the
  // frequency and level below.
  ASSERT_GT(captured.size(), 48000u);
  ASSERT_GT(expected.size(), 48000u);
  EXPECT_NEAR(ZeroCrossingHz(captured), 1000, 5);
  // A difference of 1 dB is an amplitude ratio between about 0.89 and 1.12.
  EXPECT_NEAR(20 * std::log10(Rms(captured) / Rms(expected)), 0, 1.0);

  const std::vector<std::uint32_t> stamps = ours.stamps();
  // The subtraction is unsigned, so a stamp that wraps past 2^32 still gives 960.
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    ASSERT_EQ(stamps[i] - stamps[i - 1], 960u) << "packet " << i;
  }
}

TEST_F(LoopbackPulseTest, ChirpCorrelatesWithParecsRecording) {
  // The chirp's frequency is 200 + 900t, from 200 Hz to 2000 Hz over the 2 s. A steady tone would
  // match itself again at each period; a sweep matches well only at the right lag.
  DecodingSink ours;
  const std::vector<std::int16_t> reference =
      PlayAndCapture("aevalsrc=0.5*sin(2*PI*(200*t+450*t*t)):sample_rate=48000:duration=2", ours);
  const std::vector<double> captured = Audible(Left(ours.samples()));
  const std::vector<double> expected = Audible(Left(reference));
  ASSERT_GT(captured.size(), 48000u);
  ASSERT_GT(expected.size(), 48000u);
  EXPECT_GE(BestCorrelation(expected, captured), 0.9);
}

TEST(LoopbackPulseSwitchTest, NewDefaultSinkResumesWithinASecond) {
  PulseServer server({.sinks = {"speakers", "headphones"}});
  ASSERT_TRUE(server.started());
  DecodingSink ours;
  LoopbackAudioCapture capture;
  ASSERT_TRUE(capture.Start(ours.sink()));
  std::this_thread::sleep_for(600ms);
  // Taken before pactl runs, so the time of the command counts towards the limit below.
  const auto switchedAt = Clock::now();
  CommandOutput("pactl set-default-sink headphones");
  std::this_thread::sleep_for(2s);
  capture.Stop();

  const auto arrivals = ours.arrivals();
  const auto stamps = ours.stamps();
  ASSERT_GT(arrivals.size(), 20u);
  // The longest pause after the switch is the rebuild; the packets after it are the new sink's.
  std::size_t resumed = 0;
  Clock::duration longest{};
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    if (arrivals[i] < switchedAt) continue;
    if (arrivals[i] - arrivals[i - 1] > longest) longest = arrivals[i] - arrivals[i - 1], resumed = i;
  }
  ASSERT_GT(resumed, 0u);
  // The lower bound shows that the stream really was interrupted; packets that ran on without a
  // pause would fail here.
  EXPECT_GE(longest, 400ms);
  EXPECT_LE(arrivals[resumed] - switchedAt, 1200ms);
  EXPECT_GT(arrivals.size() - resumed, 20u);
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    // Stamps may jump over the pause but must not repeat or go back. The signed cast shows this
    // across a wrap: 1000 followed by 40 gives -960.
    EXPECT_GT(static_cast<std::int32_t>(stamps[i] - stamps[i - 1]), 0) << "packet " << i;
  }
}

TEST(LoopbackPulseLostTest, KilledDaemonIsRetriedEveryHalfSecondAndStopIsQuick) {
  PulseServer server;
  ASSERT_TRUE(server.started());
  DecodingSink ours;
  LoopbackAudioCapture capture;
  ASSERT_TRUE(capture.Start(ours.sink()));
  std::this_thread::sleep_for(300ms);
  ::testing::internal::CaptureStderr();
  server.Kill();
  // With the failed read soon after the kill and attempts about 500, 1000 and 1500 ms later, some
  // four lines are expected; the limits of 3 and 5 allow for timing.
  std::this_thread::sleep_for(1700ms);
  const auto stopAt = Clock::now();
  capture.Stop();
  const auto stopTook = Clock::now() - stopAt;
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Far less than the 500 ms between attempts, so Stop must interrupt that wait rather than sit it
  // out.
  EXPECT_LT(stopTook, 100ms);
  int lines = 0;
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = errors.find('\n', start);
    // Fatal on purpose: without a newline, end + 1 would wrap to 0 and the loop would start over
    // for ever.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(errors.compare(start, 8, "WASAPI: "), 0) << errors.substr(start, end - start);
    ++lines;
    start = end + 1;
  }
  // The read that failed, then one attempt every 500 ms.
  EXPECT_GE(lines, 3);
  EXPECT_LE(lines, 5);
  EXPECT_NE(errors.find("WASAPI: Read audio endpoint (HRESULT 0x88890004)\n"), std::string::npos);
  EXPECT_NE(errors.find("WASAPI: Default speaker (HRESULT 0x80070490)\n"), std::string::npos);
}

}  // namespace
