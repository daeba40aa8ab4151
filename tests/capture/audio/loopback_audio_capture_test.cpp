/*
 * Runs the real capture thread against a scripted sound server and checks what reaches the sink,
 * what goes to stderr and how the thread recovers. The fixture installs the script for the whole
 * process, and it can be extended while a capture runs. Packets arrive on the audio thread and are
 * stored under a mutex, so tests wait for a count before they look. Time is real here, which is
 * why pauses are checked against ranges.
 */
#include "capture/audio/loopback_audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmdevapi/audio_capture_script.h"
#include "platform/mmdevapi/audioclient.h"
#include "tests/capture/audio/audio_test_signals.h"

namespace {

using brindle::LoopbackAudioCapture;
using brindle::platform::AudioCaptureScript;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What reached one sink, from the audio thread.
class RecordingSink {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must outlive the
  // capture that runs with it.
  brindle::AudioSink sink() {
    return [this](const std::uint8_t*, std::int32_t length, std::uint32_t timestamp) {
      std::lock_guard lock(mutex_);
      packets_.push_back({length, timestamp});
    };
  }
  struct Packet {
    std::int32_t length;
    std::uint32_t timestamp;
  };
  std::vector<Packet> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  // Waits (bounded) until at least `count` packets arrived.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 3000ms) const {
    const auto end = Clock::now() + limit;
    while (packets().size() < count) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Packet> packets_;
};

// Installs a script as this process's sound server for one test.
class ScriptedCaptureTest : public ::testing::Test {
 protected:
  // The script has to be in place before a test starts its capture. It is removed after the test
  // body, when the body's own capture has been destroyed.
  void SetUp() override { brindle::platform::InstallAudioCaptureScript(script_); }
  void TearDown() override { brindle::platform::InstallAudioCaptureScript(nullptr); }

  std::shared_ptr<AudioCaptureScript> script_ = std::make_shared<AudioCaptureScript>();
};

TEST_F(ScriptedCaptureTest, PacketsBecomeFramesOnTheSink) {
  script_->AddPacket(brindle::test::StereoTone(2000));  // two frames, 160 samples kept
  // 2000 tone frames leave 80 over. With these 2800 they make 2880, exactly three frames, so
  // nothing stays buffered.
  script_->AddSilentPacket(960 * 3 - 80);  // with the 80 frames kept: three silent frames
  RecordingSink recorder;
  LoopbackAudioCapture capture;
  ASSERT_TRUE(capture.Start(recorder.sink()));
  EXPECT_TRUE(capture.running());
  ASSERT_TRUE(recorder.WaitFor(5));
  // Gives a surplus sixth packet time to arrive, so that the exact count below means something.
  std::this_thread::sleep_for(50ms);
  capture.Stop();
  EXPECT_FALSE(capture.running());

  const auto packets = recorder.packets();
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[0].length, brindle::kCeltPacketBytes);
  EXPECT_EQ(packets[1].length, brindle::kCeltPacketBytes);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    if (i >= 3) {  // the third frame still holds the tone's last 80 frames
      EXPECT_EQ(packets[i].length, 3);
    }
    EXPECT_EQ(packets[i].timestamp, packets[0].timestamp + 960u * i);
  }
}

TEST_F(ScriptedCaptureTest, SecondStartKeepsTheFirstSink) {
  RecordingSink first;
  RecordingSink second;
  LoopbackAudioCapture capture;
  ASSERT_TRUE(capture.Start(first.sink()));
  EXPECT_TRUE(capture.Start(second.sink()));
  // Added only after both starts, so it would reach the second sink if that one had replaced the
  // first.
  script_->AddSilentPacket(960);
  ASSERT_TRUE(first.WaitFor(1));
  capture.Stop();
  EXPECT_TRUE(second.packets().empty());
}

TEST_F(ScriptedCaptureTest, ReadFailureRebuildsAfterHalfASecond) {
  script_->AddSilentPacket(960);
  script_->AddFailure(AUDCLNT_E_DEVICE_INVALIDATED);
  script_->AddSilentPacket(960);
  RecordingSink recorder;
  LoopbackAudioCapture capture;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(capture.Start(recorder.sink()));
  ASSERT_TRUE(recorder.WaitFor(2));
  capture.Stop();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "WASAPI: Read audio endpoint (HRESULT 0x88890004)\n");

  const auto opened = script_->StreamOpenTimes();
  ASSERT_EQ(opened.size(), 2u);
  // The pause is meant to be 500 ms. The lower bound allows for timer rounding and the upper one
  // for a busy machine.
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(opened[1] - opened[0]);
  EXPECT_GE(pause.count(), 480);
  EXPECT_LE(pause.count(), 900);
  // Half a second later the stamp jumps to the clock, forward.
  const auto packets = recorder.packets();
  // Subtracting unsigned stamps stays right across a wrap. A bridged gap would give exactly 960;
  // anything more than 9600 beyond that must have come from the clock.
  const auto advanced = static_cast<std::int32_t>(packets[1].timestamp - packets[0].timestamp);
  EXPECT_GE(advanced, 960 + 9600);
}

TEST_F(ScriptedCaptureTest, NoEndpointRetriesEveryHalfSecondAndStopsQuickly) {
  script_->SetEndpointPresent(false);
  RecordingSink recorder;
  LoopbackAudioCapture capture;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(capture.Start(recorder.sink()));  // the thread runs; its chain does not
  // Falls midway between the third try at 1,000 ms and the fourth at 1,500, so a little drift does
  // not change the number of lines.
  std::this_thread::sleep_for(1250ms);
  const auto stopAt = Clock::now();
  capture.Stop();
  // Far less than the half-second pause between tries, so Stop has to interrupt that wait and not
  // sit it out.
  EXPECT_LT(Clock::now() - stopAt, 100ms);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string line = "WASAPI: Default speaker (HRESULT 0x80070490)\n";
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += line;  // at 0, 500 and 1,000 ms
  EXPECT_EQ(errors, expected);
  EXPECT_TRUE(recorder.packets().empty());
}

TEST_F(ScriptedCaptureTest, EncoderFailureFailsStartAndLeavesNoThreadBehind) {
  // The capture takes its encoder from this factory, and null stands for a failed creation. Start
  // reports that failure itself, unlike a missing endpoint, where it returns true and retries.
  LoopbackAudioCapture capture([]() -> brindle::CeltEncoder* { return nullptr; });
  RecordingSink recorder;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(capture.Start(recorder.sink()));
  EXPECT_FALSE(capture.running());
  // The ended thread is joined before the next one replaces it.
  EXPECT_FALSE(capture.Start(recorder.sink()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WASAPI: Opus CELT encoder initialization failed\n"
            "WASAPI: Opus CELT encoder initialization failed\n");
  capture.Stop();
}

TEST_F(ScriptedCaptureTest, StopAndStartAgain) {
  RecordingSink recorder;
  LoopbackAudioCapture capture;
  capture.Stop();  // stopped: only clears the flag
  EXPECT_FALSE(capture.running());
  ASSERT_TRUE(capture.Start(recorder.sink()));
  capture.Stop();
  EXPECT_FALSE(capture.running());
  ASSERT_TRUE(capture.Start(recorder.sink()));
  // Scripted after the restart, so only the second run can deliver it. The capture is still
  // running when the test ends; it was declared after the recorder and is therefore destroyed
  // first.
  script_->AddSilentPacket(960);
  EXPECT_TRUE(recorder.WaitFor(1));
}

}  // namespace
