// The capture pipeline on real capture sessions and X servers (encoders scripted): the frame
// rate a drawing client gets, separate monitors, and the lock screen taking over the input
// desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "capture/capture_session/capture_session.h"
#include "capture/displays/display_list.h"
#include "capture/pipeline/display_capture_pipeline.h"
#include "platform/advapi32/local_system_account.h"
#include "tests/capture/pipeline/scripted_capture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/capture_model.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms. The limit is checked only after a failed poll, so done() runs at least once;
// a timeout returns false and leaves the failure to the caller's assertion.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = TestClock::now() + limit;
  while (!done()) {
    if (TestClock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Paints the root window of one X server.
class Painter {
 public:
  explicit Painter(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Painter() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void Fill(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    GC gc = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, DefaultRootWindow(display_), gc, x, y, width, height);
    XFreeGC(display_, gc);
    // Waits until the server has handled the requests; otherwise they could still sit in Xlib's
    // buffer when Fill returns, and a capture would miss them.
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// BT.709 limited-range luma of a grey level.
int GreyLuma(int level) { return static_cast<int>(std::lround(16 + 219 * level / 255.0)); }

// Runs real capture sessions on an Xvfb server with scripted encoders, so a test judges frames by
// their log records: time, repeat flag and first luma byte.
class PipelineXvfbTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(defaultServer.started());
    SetDesktopNames({"Default", "Winlogon"});
    SetDesktopDisplay("Default", defaultServer.displayName());
    ASSERT_TRUE(painter.ok());
    painter.Fill(0, 0, 320, 240, 0x404040);
  }

  // The world must outlive the returned pipeline, since the environment and its encoders refer
  // back to it; the tests declare it first.
  std::unique_ptr<DisplayCapturePipeline> Start(ScriptedCaptureWorld& world, const DisplayInfo& display) {
    PipelineRequest request;
    request.display = display;
    request.stats = stats;
    request.levelLimits = DefaultH264LevelLimits();
    request.startBitrate = 2000000;
    CapturePipelineEnvironment environment = world.Environment();
    // Replaces the world's scripted session, so its script, openFails, beforeOpen and Opens() play
    // no part here and a test can pass a null script.
    environment.openSession = [](const DisplayInfo& d, std::string* error, int width,
                                 int height) -> std::unique_ptr<CaptureSource> {
      return CaptureSession::Create(d, error, width, height);
    };
    environment.enumerateDisplays = [] { return EnumerateDisplays(); };
    return std::make_unique<DisplayCapturePipeline>(request, std::move(environment));
  }

  std::string Backend() {
    std::lock_guard lock(stats->mutex);
    return stats->capture;
  }

  // Counts the frames from `from` up to but not including `to`, and leaves out repeats, so a
  // re-encoded still picture doesn't raise the rate.
  static int NewFrames(const std::vector<EncodedRecord>& encodes, TestClock::time_point from,
                       TestClock::time_point to) {
    int count = 0;
    for (const EncodedRecord& e : encodes) count += !e.repeat && e.time >= from && e.time < to;
    return count;
  }

  ScopedMachineRoot root;
  // Declaration order matters: the server must exist before DISPLAY and the painter read its name,
  // and the painter closes its connection before the server is destroyed.
  XvfbServer defaultServer{{.width = 320, .height = 240}};
  ScopedVariable display{"DISPLAY", defaultServer.displayName()};
  Painter painter{defaultServer.displayName()};
  std::shared_ptr<SessionStats> stats = std::make_shared<SessionStats>();
};

TEST_F(PipelineXvfbTest, ClientDrawingAt30HzGivesAbout30FramesASecond) {
  ScriptedCaptureWorld world(nullptr);
  // Twice the client's rate, so the drawing sets the frame rate and not the pipeline's limit.
  stats->captureFps = 60;
  auto pipeline = Start(world, EnumerateDisplays().front());
  ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
  EXPECT_EQ(Backend(), "dxgi");
  {
    std::lock_guard lock(stats->mutex);
    EXPECT_EQ(stats->colorConvert, "hlsl_bt709");
  }
  std::atomic<bool> drawing{true};
  std::thread client([&] {
    // A connection of its own, so the two threads don't share an Xlib Display.
    Painter own(defaultServer.displayName());
    auto next = TestClock::now();
    for (int i = 0; drawing; ++i) {
      own.Fill(0, 0, 320, 240, (i % 2) ? 0x202020 : 0x606060);
      // Steps from the last deadline and not from now, so the time spent painting doesn't add up
      // and slow the client below 30 fills a second.
      next += 33333us;
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(500ms);
  const auto from = TestClock::now();
  std::this_thread::sleep_for(2s);
  const auto to = TestClock::now();
  drawing = false;
  client.join();
  pipeline->Stop();
  const int frames = NewFrames(world.Encodes(), from, to);
  EXPECT_GE(frames, 50);  // 60 drawn in 2 s
  // If repeats at 60 fps were taken for new frames, the count could come near 120.
  EXPECT_LE(frames, 66);
}

TEST_F(PipelineXvfbTest, StillScreenRepeatsAtGrowingIntervals) {
  ScriptedCaptureWorld world(nullptr);
  auto pipeline = Start(world, EnumerateDisplays().front());
  ASSERT_TRUE(WaitFor([&] { return world.Encodes().size() >= 9; }));
  pipeline->Stop();
  const auto encodes = world.Encodes();
  // The values of IdleRepeatInterval for counters 6 down to 0, with 250 ms staying on at the end.
  // They add up to 1,020 ms, well inside WaitFor's ten seconds.
  const int expectedMs[] = {35, 50, 70, 95, 120, 150, 250, 250};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(encodes[i + 1].time - encodes[i].time);
    // duration_cast cuts off fractions, so a gap of 34.9 ms counts as 34; the slack of 2 ms covers
    // that.
    EXPECT_GE(gap.count(), expectedMs[i] - 2);
    EXPECT_LE(gap.count(), expectedMs[i] + 80);  // a loaded machine wakes the thread late
    EXPECT_TRUE(encodes[i + 1].repeat);
  }
}

TEST_F(PipelineXvfbTest, TwoMonitorsAreCapturedApart) {
  // Splits the one 320-pixel screen into two logical monitors, each 160 pixels wide.
  CommandOutput("DISPLAY=" + defaultServer.displayName() +
                " xrandr --setmonitor LEFT 160/42x240/63+0+0 screen && DISPLAY=" + defaultServer.displayName() +
                " xrandr --setmonitor RIGHT 160/42x240/63+160+0 none");
  const std::vector<DisplayInfo> displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), 2u) << CommandOutput("DISPLAY=" + defaultServer.displayName() + " xrandr --listmonitors");
  painter.Fill(0, 0, 160, 240, 0x000000);
  painter.Fill(160, 0, 160, 240, 0xffffff);
  for (const DisplayInfo& monitor : displays) {
    SCOPED_TRACE(monitor.id);
    ScriptedCaptureWorld world(nullptr);
    auto pipeline = Start(world, monitor);
    ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
    pipeline->Stop();
    std::lock_guard lock(stats->mutex);
    EXPECT_EQ(stats->frameWidth, 160);
    EXPECT_EQ(stats->frameHeight, 240);
    // Black is luma 16 and white 235 in limited range, so a capture that ignored the monitor's
    // offset would give 16 for the right half.
    EXPECT_EQ(world.Encodes().front().firstLuma, monitor.desktopRect.left == 0 ? 16 : 235);
  }
}

// `model` holds the capture model's lines, written just before the switch, and `backend` the name
// expected in the stats after it.
struct LockScreenCase {
  const char* name;
  bool localSystem;
  std::vector<std::string> model;
  const char* backend;
};

class LockScreenTest : public PipelineXvfbTest, public testing::WithParamInterface<LockScreenCase> {};

// The lock screen has an X server of its own; the worker that captured Default ends, and the next
// one captures Winlogon's.
TEST_P(LockScreenTest, FlippingToWinlogonMovesCaptureToIt) {
  const LockScreenCase& c = GetParam();
  XvfbServer winlogon{{.width = 320, .height = 240}};
  ASSERT_TRUE(winlogon.started());
  SetDesktopDisplay("Winlogon", winlogon.displayName());
  Painter lockPainter(winlogon.displayName());
  lockPainter.Fill(0, 0, 320, 240, 0xffffff);
  // Set before the pipeline starts and declared ahead of it, so the mark outlasts the pipeline.
  ScopedVariable system = ScopedAccountMark(platform::kLocalSystemVariable, c.localSystem);

  ScriptedCaptureWorld world(nullptr);
  auto pipeline = Start(world, EnumerateDisplays().front());
  ASSERT_TRUE(WaitFor([&] { return !world.Encodes().empty(); }));
  // 0x40 is 64: 16 + 219 x 64 / 255 is 70.96, rounded to 71, far from the 235 of the white lock
  // screen.
  EXPECT_EQ(world.Encodes().front().firstLuma, GreyLuma(0x40));
  // Written after the first frame, when the session on Default is already open, and before the
  // switch, so that the session for Winlogon meets it.
  WriteCaptureModel(c.model);
  SetInputDesktop("Winlogon");
  ASSERT_TRUE(WaitFor([&] {
    const auto encodes = world.Encodes();
    // Looks at the newest record, because the log still holds the frames of Default.
    return !encodes.empty() && encodes.back().firstLuma == 235;
  })) << Backend();
  EXPECT_EQ(Backend(), c.backend);
  pipeline->Stop();
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockScreenTest,
    testing::Values(LockScreenCase{"AsLocalSystem", true, {}, "dxgi"},
                    LockScreenCase{"RefusedDuplication", true, {"fail DuplicateOutput 0x887a0004"}, "gdi_secure"}),
    [](const testing::TestParamInfo<LockScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::test
