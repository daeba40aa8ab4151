/*
 * Drives a real DisplayCapturePipeline against a scripted world that decides what each capture
 * call returns and whether opening or encoding fails. The pipeline works on its own thread, so
 * tests start it, wait for a condition, and then compare what the world recorded (opens, encodes)
 * with what the callbacks and the session stats reported. Flags on the world are set before the
 * start or flipped while the pipeline runs, to provoke a failure and then lift it. Together the
 * tests pin down frame pacing, display switching, restart delays and the point at which the
 * pipeline gives up.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "capture/pipeline/display_capture_pipeline.h"
#include "tests/capture/pipeline/scripted_capture.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`, checking every 5 ms.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = TestClock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // limit. It runs on the calling thread and must do its own locking for data the worker changes.
  while (!done()) {
    if (TestClock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A screen that shows a new frame on the first call of each session and then stays still,
// answering each call after its budget as a real back end would.
ScriptedCapture StillScreen(const std::string&, int call, int budgetMs) {
  // The call number starts again at 0 with each session, so every reopening of a display delivers
  // one fresh frame.
  if (call == 0) return {kCaptureNewFrame};
  std::this_thread::sleep_for(std::chrono::milliseconds(budgetMs));
  return {kCaptureNothingNew};
}

// A screen with a new frame on every call, paced by the budget.
ScriptedCapture MovingScreen(const std::string&, int, int budgetMs) {
  // Waits at most 5 ms, well below a 30 fps interval of 33 ms, so the pace seen in the tests comes
  // from the pipeline and not from the script.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(budgetMs, 5)));
  return {kCaptureNewFrame};
}

// Owns what the callbacks write to. Tests hold the pipeline in a local variable, so it is
// destroyed before these members and no callback can outlive them. The world is declared ahead of
// the pipeline for the same reason.
class CapturePipelineTest : public testing::Test {
 protected:
  // Filled in by the pipeline's callbacks while the test thread reads it, hence the mutex around
  // each access.
  struct Observed {
    std::mutex mutex;
    int stoppedCalls = 0;
    std::vector<RECT> rects;
    int frames = 0;
    std::vector<std::uint32_t> sinkTimestamps;
  };

  // Builds a pipeline whose callbacks record into observed_. Tests about requests that time out
  // pass a short `switchWait`, which limits how long RequestDisplaySwitch blocks.
  std::unique_ptr<DisplayCapturePipeline> Start(ScriptedCaptureWorld& world, const DisplayInfo& display,
                                                std::chrono::milliseconds switchWait = kDisplaySwitchWait) {
    PipelineRequest request;
    request.display = display;
    request.stats = stats_;
    request.levelLimits = DefaultH264LevelLimits();
    request.startBitrate = 2000000;
    request.callbacks.pipelineStopped = [this] {
      std::lock_guard lock(observed_.mutex);
      ++observed_.stoppedCalls;
    };
    request.callbacks.displayRectChanged = [this](const RECT& rect) {
      std::lock_guard lock(observed_.mutex);
      observed_.rects.push_back(rect);
    };
    request.callbacks.videoSink = [this](const EncodedVideoFrame&, std::uint32_t rtpTimestamp) {
      std::lock_guard lock(observed_.mutex);
      ++observed_.frames;
      observed_.sinkTimestamps.push_back(rtpTimestamp);
    };
    CapturePipelineEnvironment environment = world.Environment();
    // Has to be set before the environment is moved into the pipeline.
    environment.switchWait = switchWait;
    return std::make_unique<DisplayCapturePipeline>(request, std::move(environment));
  }

  int StoppedCalls() {
    std::lock_guard lock(observed_.mutex);
    return observed_.stoppedCalls;
  }
  // Returns a copy, so the caller can index it after the lock is released.
  std::vector<RECT> Rects() {
    std::lock_guard lock(observed_.mutex);
    return observed_.rects;
  }
  std::string StatsError() {
    std::lock_guard lock(stats_->mutex);
    return stats_->error;
  }

  ScopedMachineRoot machine_;
  // Shared with the pipeline. Tests that depend on the frame rate set captureFps here before
  // calling Start.
  std::shared_ptr<SessionStats> stats_ = std::make_shared<SessionStats>();
  Observed observed_;
};

// Requests below 300,000 bit/s are raised to that value, while larger ones pass unchanged.
TEST_F(CapturePipelineTest, SetBitrateKeepsTheFloor) {
  ScriptedCaptureWorld world(StillScreen);
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  pipeline->SetBitrate(1);
  EXPECT_EQ(pipeline->Bitrate(), 300000);
  pipeline->SetBitrate(4500000);
  EXPECT_EQ(pipeline->Bitrate(), 4500000);
}

TEST_F(CapturePipelineTest, EncodesFramesAndReportsTheSession) {
  ScriptedCaptureWorld world(MovingScreen);
  stats_->captureFps = 30;
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() >= 10; }));
  // Stopping first means that the encode list and the stats no longer change while they are
  // compared.
  pipeline->Stop();
  const auto encodes = world.Encodes();
  EXPECT_TRUE(encodes.front().keyframe);  // a new encoder starts with a keyframe
  for (std::size_t i = 1; i < encodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(encodes[i].repeat);
    // 30 fps on the cadence: 3,000 ticks of 90 kHz apart, give or take the 5 % that passes.
    const std::int64_t step = std::int64_t{encodes[i].rtpTimestamp} - encodes[i - 1].rtpTimestamp;
    // 90 ticks are 1 ms, and 6,000 are two frame intervals, so a step that large would mean a
    // whole interval had been missed.
    EXPECT_GE(step, 90);
    EXPECT_LT(step, 3000 * 2);
  }
  std::lock_guard lock(stats_->mutex);
  EXPECT_EQ(stats_->capture, "scripted");
  EXPECT_EQ(stats_->colorConvert, "none");
  EXPECT_EQ(stats_->encoder, "scripted_encoder");
  EXPECT_EQ(stats_->frameWidth, 640);
  EXPECT_EQ(stats_->frameHeight, 480);
  EXPECT_GE(stats_->framesEncoded, 10);
  EXPECT_EQ(stats_->targetBitrate, 2000000);
}

// The only new frame comes first, so each later encode is a repeat made to keep the stream going.
// Nine encodes give the eight gaps in the table, which grow from 35 ms and level off at 250 ms.
TEST_F(CapturePipelineTest, StillScreenRepeatsAtGrowingIntervals) {
  ScriptedCaptureWorld world(StillScreen);
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() >= 9; }));
  pipeline->Stop();
  const auto encodes = world.Encodes();
  const int expectedMs[] = {35, 50, 70, 95, 120, 150, 250, 250};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(encodes[i + 1].time - encodes[i].time);
    // Allows 2 ms for rounding and clock differences, while a repeat sent clearly early still
    // fails.
    EXPECT_GE(gap.count(), expectedMs[i] - 2);
    EXPECT_LE(gap.count(), expectedMs[i] + 80);  // a loaded machine wakes the thread late
    EXPECT_TRUE(encodes[i + 1].repeat);
  }
}

// Two requests arrive while the worker is stuck in a capture call. The later one must take the
// place of the earlier, whose caller gets false without its display ever being opened.
TEST_F(CapturePipelineTest, ReplacedRequestGetsFalseAndTheNewerOneTrue) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  ScriptedCaptureWorld world([&](const std::string& id, int call, int budgetMs) {
    if (id == "DISPLAY1" && call == 1) {
      holding = true;
      // The shared future stays ready once released, so later sessions that reach this line pass
      // straight through.
      released.wait();  // the worker is busy while both requests arrive
    }
    return StillScreen(id, call, budgetMs);
  });
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
  auto first = std::async(std::launch::async,
                          [&] { return pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600, 640)); });
  // Gives the first request time to be registered. Without the pause the two threads could arrive
  // in either order and the test could not say which is newer.
  std::this_thread::sleep_for(50ms);
  auto second = std::async(
      std::launch::async, [&] { return pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY3", 1024, 768, 1440)); });
  std::this_thread::sleep_for(50ms);
  release.set_value();
  EXPECT_FALSE(first.get());
  EXPECT_TRUE(second.get());
  const auto opens = world.Opens();
  for (const auto& [id, time] : opens) EXPECT_NE(id, "DISPLAY2");
  ASSERT_EQ(Rects().size(), 1u);
  // 1440 is the left edge given to DISPLAY3, so the single reported rectangle belongs to the newer
  // request.
  EXPECT_EQ(Rects()[0].left, 1440);
}

// Here the worker has already taken the request when the requester's 200 ms run out. The late
// result must be thrown away: no rectangle is reported and the old display is opened again.
TEST_F(CapturePipelineTest, AbandonedRequestIsNeverApplied) {
  std::atomic<bool> blockOpen{true};
  ScriptedCaptureWorld world(StillScreen);
  world.beforeOpen = [&](const std::string& id) {
    // Holds the worker inside the open of DISPLAY2 until the test clears the flag. WaitFor's own
    // limit keeps a failed test from hanging here.
    if (id == "DISPLAY2") WaitFor([&] { return !blockOpen.load(); });
  };
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480), 200ms);
  ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
  // The worker takes the request but its display opens only after the requester gave up.
  EXPECT_FALSE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600, 640)));
  blockOpen = false;
  // The first open of DISPLAY1 came from the start, so a second one proves that the worker
  // returned to it.
  ASSERT_TRUE(WaitFor([&] {
    int display1Opens = 0;
    for (const auto& [id, time] : world.Opens()) display1Opens += id == "DISPLAY1";
    return display1Opens >= 2;  // back on the current display
  }));
  EXPECT_TRUE(Rects().empty());
  // A later switch still works.
  EXPECT_TRUE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY3", 1024, 768, 1440)));
}

// Differs from the abandoned request in that the worker is held in a capture call and has not yet
// picked the request up when its 150 ms end.
TEST_F(CapturePipelineTest, RequestTimingOutBeforeItIsTakenIsDropped) {
  std::atomic<bool> hold{true};
  std::atomic<bool> holding{false};
  ScriptedCaptureWorld world([&](const std::string& id, int call, int budgetMs) {
    if (call == 1) {
      holding = true;
      WaitFor([&] { return !hold.load(); });
    }
    return StillScreen(id, call, budgetMs);
  });
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480), 150ms);
  ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
  EXPECT_FALSE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600, 640)));
  hold = false;
  // Leaves the freed worker time to act on a stale request, since the checks below look for
  // something that must not happen.
  std::this_thread::sleep_for(300ms);
  for (const auto& [id, time] : world.Opens()) EXPECT_NE(id, "DISPLAY2");
  EXPECT_TRUE(Rects().empty());
}

// Asking for the display already shown is not a no-op: it is opened a second time and its
// rectangle reported again.
TEST_F(CapturePipelineTest, SwitchToTheCurrentDisplayReopensIt) {
  ScriptedCaptureWorld world(StillScreen);
  const DisplayInfo display = ScriptedDisplay("DISPLAY1", 640, 480);
  auto pipeline = Start(world, display);
  ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
  EXPECT_TRUE(pipeline->RequestDisplaySwitch(display));
  EXPECT_EQ(world.Opens().size(), 2u);
  ASSERT_EQ(Rects().size(), 1u);
  // The keyframe request may still be pending or may already have been met by the latest encode,
  // depending on how far the worker has got.
  EXPECT_TRUE(stats_->keyframeRequested || world.Encodes().back().keyframe);
}

// Breaks the switch at two stages, first the encoder and then the display itself. Each time the
// caller gets false, no rectangle is reported and the stats carry the error of the stage that
// failed.
TEST_F(CapturePipelineTest, FailedSwitchKeepsTheCurrentDisplayAndSaysWhy) {
  ScriptedCaptureWorld world(StillScreen);
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
  // Set only once the first frame is encoded, so that the failure hits the switch and not the
  // initial session.
  world.encoderOpenFails = true;
  EXPECT_FALSE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600, 640)));
  EXPECT_EQ(StatsError(), "All encoders failed on this output");
  EXPECT_TRUE(Rects().empty());
  world.encoderOpenFails = false;
  world.openFails = true;
  EXPECT_FALSE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600, 640)));
  EXPECT_EQ(StatsError(), "scripted open failure");
  world.openFails = false;
  // The attempt goes on with the current display.
  ASSERT_TRUE(WaitFor([&] { return world.Opens().back().first == "DISPLAY1"; }));
}

// No frame is ever encoded, so the restart count is never reset. The first five restarts are free
// and the next 15 count as failures, which gives 20 opens in all.
TEST_F(CapturePipelineTest, DesktopChangesRestartAfterGrowingDelaysThenCountAsFailures) {
  ScriptedCaptureWorld world([](const std::string&, int, int) { return ScriptedCapture{kCaptureDesktopChanged}; });
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  // Restarts 6 to 20 count as failures: the 20th ends the pipeline.
  ASSERT_TRUE(WaitFor([&] { return StoppedCalls() == 1; }));
  const auto opens = world.Opens();
  ASSERT_EQ(opens.size(), 20u);
  // Entry i is the least delay between opens i and i + 1: two restarts at once, three after 50 ms,
  // and then 150 ms as for any failure.
  const int expectedMs[] = {0, 0, 50, 50, 50, 150, 150};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(opens[i + 1].second - opens[i].second);
    EXPECT_GE(gap.count(), expectedMs[i]);
    EXPECT_LE(gap.count(), expectedMs[i] + 100);  // a shared machine may be slow, never early
  }
  EXPECT_TRUE(stats_->keyframeRequested);
}

// Sessions 3, 6, 9 and so on encode one frame, so at most three restarts follow each other. The
// delay therefore never goes beyond the 50 ms step and none of them counts as a failure.
TEST_F(CapturePipelineTest, EncodedFrameResetsTheRestartCount) {
  std::atomic<int> sessions{0};
  ScriptedCaptureWorld world([&](const std::string& id, int call, int budgetMs) {
    // Every third session encodes a frame before its desktop changes.
    if (call == 0) ++sessions;
    if (call == 0 && sessions % 3 == 0) return ScriptedCapture{kCaptureNewFrame};
    return ScriptedCapture{kCaptureDesktopChanged};
  });
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  // 30 opens is well past the 20 at which unbroken desktop changes would have stopped the
  // pipeline.
  ASSERT_TRUE(WaitFor([&] { return world.Opens().size() >= 30; }));
  EXPECT_EQ(StoppedCalls(), 0);
  const auto opens = world.Opens();
  for (std::size_t i = 1; i < opens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(opens[i].second - opens[i - 1].second).count(),
              50 + 100);
  }
}

// The input desktop is the secure one and the thread cannot move to it. Each attempt ends before
// any display is opened, and the pipeline stops once its attempts are used up.
TEST_F(CapturePipelineTest, BusySecureDesktopReportsAndGivesUp) {
  // The desktop state has to be in place before Start, because the worker may look at it at once.
  SetDesktopNames({"Default", "Winlogon"});
  SetInputDesktop("Winlogon");
  FailSetThreadDesktop(ERROR_BUSY);
  ScriptedCaptureWorld world(StillScreen);
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return StoppedCalls() == 1; }));
  // ERROR_BUSY is 170, or 0xAA, which appears as 0x800700AA when wrapped as a Win32 HRESULT.
  EXPECT_EQ(StatsError(), "Switch to secure desktop (HRESULT 0x800700aa)");
  EXPECT_TRUE(world.Opens().empty());
}

TEST_F(CapturePipelineTest, FifteenFailuresStopThePipelineOnce) {
  ScriptedCaptureWorld world(StillScreen);
  world.openFails = true;
  const auto start = TestClock::now();
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return StoppedCalls() == 1; }));
  EXPECT_EQ(world.Opens().size(), 15u);
  // 15 attempts have 14 pauses of 150 ms between them, so giving up takes at least 2,100 ms.
  EXPECT_GE(TestClock::now() - start, 14 * 150ms);
  EXPECT_EQ(StatsError(), "scripted open failure");
  EXPECT_FALSE(pipeline->RequestDisplaySwitch(ScriptedDisplay("DISPLAY2", 800, 600)));  // stopped
  // An explicit Stop after the pipeline has ended by itself must not report the end a second time.
  pipeline->Stop();
  EXPECT_EQ(StoppedCalls(), 1);
}

// An encoder that hands out each unit one input late: the unit goes to the sink with the stamp of
// the input it codes, not with that of the input that pushed it out.
TEST_F(CapturePipelineTest, UnitsOfALaggingEncoderKeepTheirInputsStamps) {
  ScriptedCaptureWorld world(MovingScreen);
  // With a lag of one, the unit for input i comes out when input i + 1 goes in.
  world.frameLag = 1;
  stats_->captureFps = 30;
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() >= 6; }));
  pipeline->Stop();
  const auto encodes = world.Encodes();
  std::lock_guard lock(observed_.mutex);
  // One unit fewer than inputs: the last one is still held by the encoder when the pipeline stops.
  ASSERT_EQ(observed_.sinkTimestamps.size(), encodes.size() - 1);
  for (std::size_t i = 0; i < observed_.sinkTimestamps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(observed_.sinkTimestamps[i], encodes[i].rtpTimestamp);
    // The next input is the one that pushed this unit out, so its stamp is what a wrong pairing
    // would give.
    EXPECT_NE(observed_.sinkTimestamps[i], encodes[i + 1].rtpTimestamp);
  }
}

// The script returns an error code with no message, so the pipeline has to supply its own text.
TEST_F(CapturePipelineTest, FailureWithoutTextSaysWindowsCaptureFailed) {
  ScriptedCaptureWorld world([](const std::string&, int, int) { return ScriptedCapture{kCaptureError}; });
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  // A second open means that the first failure has been handled and its text stored.
  ASSERT_TRUE(WaitFor([&] { return world.Opens().size() >= 2; }));
  EXPECT_EQ(StatsError(), "Windows capture failed");
}

// The stopped callback is for a pipeline that gives up by itself. Here the owner stops it after a
// few failed opens, well short of the 15 that would end it.
TEST_F(CapturePipelineTest, StopNeverCallsTheStoppedCallback) {
  ScriptedCaptureWorld world(StillScreen);
  world.openFails = true;
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return world.Opens().size() >= 3; }));
  pipeline->Stop();
  // Counted after Stop and compared again after destruction, to show that no further attempt was
  // made in between.
  const std::size_t opens = world.Opens().size();
  pipeline.reset();
  EXPECT_EQ(StoppedCalls(), 0);
  EXPECT_EQ(world.Opens().size(), opens);
}

// A display that captures fine but never gets an encoder must still run out of attempts; a
// frame that was captured but not encoded proves nothing.
TEST_F(CapturePipelineTest, NoCreatableEncoderStopsThePipeline) {
  ScriptedCaptureWorld world(MovingScreen);
  world.encoderOpenFails = true;
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return StoppedCalls() == 1; }, 10s));
  // The same limit of 15 applies as for displays that fail to open, although here every capture
  // succeeds.
  EXPECT_EQ(world.EncoderOpens(), 15);
  EXPECT_EQ(StatsError(), "All encoders failed on this output");
}

// An encode failure during a running session leads to a new encoder, and the stream must resume
// with a keyframe because the new encoder shares no reference pictures with the old one.
TEST_F(CapturePipelineTest, FailingEncodeReopensTheEncoderWithAKeyframe) {
  ScriptedCaptureWorld world(MovingScreen);
  auto pipeline = Start(world, ScriptedDisplay("DISPLAY1", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() >= 3; }));
  world.encodeFails = true;
  ASSERT_TRUE(WaitFor([&] { return world.EncoderOpens() >= 2; }));
  EXPECT_EQ(StatsError(), "scripted encode failure");
  // Taken while encoding still fails, so this index is that of the first encode recorded from here
  // on.
  const std::size_t before = world.Encodes().size();
  world.encodeFails = false;
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() > before; }));
  EXPECT_TRUE(world.Encodes()[before].keyframe);
}

}  // namespace
}  // namespace brindle::test
