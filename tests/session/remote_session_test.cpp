/*
 * Drives a whole RemoteSession through its offers, RTC callbacks, updates and destruction, with
 * SessionFakes in place of the pipeline, sound, input and clocks. A test usually creates a
 * session, sends it an SDP offer, calls the static callbacks as the transport would, and then
 * reads the fakes' log or the session's stats. The order of entries in that log is what proves the
 * order of teardown. The bulk pacer and the timer period count outlive a session, so tests that
 * look at them also check that they return to their starting values.
 */
#include "session/remote_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "network/bulk_pacer.h"
#include "platform/winmm/timer_periods.h"
#include "rtc/rtc_session.h"
#include "tests/rtc/sdp_test_offers.h"
#include "tests/session/session_fakes.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using rtc_test::AudioSection;
using rtc_test::DataSection;
using rtc_test::H264Payload;
using rtc_test::H265Payload;
using rtc_test::ReplaceFirst;
using rtc_test::RtxPayload;
using rtc_test::VideoSection;

// The display's top is always 0 and its right edge is left + width, so a second display is placed
// beside the first by its left value alone.
DisplayInfo Display(const char* id, LONG left, LONG width, LONG height) {
  DisplayInfo display;
  display.id = id;
  display.desktopRect = RECT{left, 0, left + width, height};
  return display;
}

// A browser's offer with H.264 and H.265, Opus and a data channel.
std::string BothCodecsOffer() {
  return std::string(rtc_test::kSessionPart) +
         VideoSection("96 97 98", H264Payload(96, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e02a") +
                                      RtxPayload(97, 96) + H265Payload(98, "level-id=93;profile-id=1;tier-flag=0")) +
         AudioSection() + DataSection();
}

// Members are destroyed in reverse order and after the test body, so the machine root and the
// fakes outlive each session a test holds in a local variable.
class RemoteSessionTest : public ::testing::Test {
 protected:
  // Each session runs at 60 fps. The default display is 1920 x 1080 at the desktop's origin, and a
  // missing RTC session is reported here rather than as a puzzling failure later.
  std::shared_ptr<RemoteSession> NewSession(std::int32_t maxBitrate = 50000000, DisplayInfo display = Display("DISPLAY1", 0, 1920, 1080)) {
    auto session = std::make_shared<RemoteSession>(probe_, display, 60, maxBitrate, false);
    EXPECT_TRUE(session->HasRtcSession());
    return session;
  }
  // Uses the loopback address without direct mode, which needs no network interface, and passes 0
  // for the trailing numbers. The answer is dropped, so tests that inspect it call HandleOffer
  // themselves.
  bool Offer(RemoteSession& session, const std::string& sdp, std::string& error, const std::string& codec = "",
             const std::string& preferred = "", bool audio = false) {
    std::string answer;
    return session.HandleOffer(sdp, "127.0.0.1", audio, answer, error, codec, preferred, false, 0, 0, 0);
  }

  test::ScopedMachineRoot root_;
  test::SessionFakes fakes_;
  HevcProbe probe_;
};

// An explicit codec is binding: H.265 without a working encoder is an error, not a fallback. A
// preference is only a wish, so auto with h265 falls back to H.264 when H.265 does not work. Names
// are matched without regard to case, "hevc" and "H265" mean the same, and the error text shows
// the name in capitals.
TEST_F(RemoteSessionTest, CodecChoice) {
  struct Case {
    const char* codec;
    const char* preferred;
    bool hevcWorks;
    const char* error;  // "" accepted
    bool hevc;
  };
  const Case cases[] = {
      {"", "", true, "", false},
      {"hevc", "", true, "", true},
      {"H265", "", false, "Unsupported host codec: H265", false},
      {"vp8", "", true, "Unsupported host codec: VP8", false},
      {"auto", "h265", false, "", false},
      {"AUTO", "HEVC", true, "", true},
      {"h264", "h265", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + "/" + c.preferred + (c.hevcWorks ? " with H.265" : " without H.265"));
    fakes_.hevcWorks = c.hevcWorks;
    // A new probe for each row keeps a result found under the previous row's hevcWorks from
    // deciding this one.
    HevcProbe probe;
    auto session = std::make_shared<RemoteSession>(probe, Display("DISPLAY1", 0, 1920, 1080), 60, 50000000, false);
    std::string answer, error;
    const bool ok = session->HandleOffer(BothCodecsOffer(), "127.0.0.1", false, answer, error, c.codec, c.preferred,
                                         false, 0, 0, 0);
    EXPECT_EQ(ok, std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
    if (ok) {
      // The answer and the pipeline request are both checked, because the browser and the encoder
      // must agree on the codec.
      EXPECT_NE(answer.find(c.hevc ? "H265/90000" : "H264/90000"), std::string::npos);
      ASSERT_FALSE(fakes_.PipelineRequests().empty());
      EXPECT_EQ(fakes_.PipelineRequests().back().isHevc, c.hevc);
    }
  }
}

TEST_F(RemoteSessionTest, LevelLimitsSizeAndBitrateOfTheFirstOffer) {
  // 2560 x 1440 is 160 x 90 = 14400 macroblocks, above the level's 8704, while the client's 1600 x
  // 900 needs 100 x 57 = 5700. At full size the bitrate formula would give 13,271,040 and hit the
  // 8 Mb/s limit, so the expected 5,184,000 also shows that the client's size was used.
  auto session = NewSession(8000000, Display("DISPLAY1", 0, 2560, 1440));
  std::string answer, error;
  ASSERT_TRUE(session->HandleOffer(BothCodecsOffer(), "127.0.0.1", false, answer, error, "h264", "", false, 0, 1600, 900));
  const auto requests = fakes_.PipelineRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].levelLimits.maxFrameSize, 8704);  // profile-level-id 42e02a: level 4.2
  EXPECT_EQ(requests[0].levelLimits.clientMaxWidth, 1600);
  EXPECT_EQ(requests[0].profile, 0);
  // 1600 x 900 at 60 fps x 0.06 = 5,184,000, then capped by the session's 8 Mb/s limit.
  EXPECT_EQ(requests[0].startBitrate, 5184000);
}

TEST_F(RemoteSessionTest, RenegotiationKeepsTheSessionAndAnIceRestartIsRefused) {
  auto session = NewSession();
  std::string error;
  ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error)) << error;
  EXPECT_TRUE(Offer(*session, BothCodecsOffer(), error)) << error;
  EXPECT_EQ(fakes_.PipelineRequests().size(), 1u);  // one pipeline for the session
  // A changed ufrag is how an offer announces an ICE restart. Everything else in this offer
  // matches the accepted one, so the refusal can only come from that line.
  EXPECT_FALSE(Offer(*session, ReplaceFirst(BothCodecsOffer(), "a=ice-ufrag:Xy12", "a=ice-ufrag:New9"), error));
  EXPECT_EQ(error, "ICE restart requires a new session");
  EXPECT_FALSE(Offer(*session, "v=0\r\n", error));
  // Only the start of the message is compared, since rfind with position 0 matches nowhere else.
  // The code after it belongs to the SDP parser and is left open.
  EXPECT_EQ(error.rfind("SDP renegotiation failed (code ", 0), 0u) << error;
}

TEST_F(RemoteSessionTest, TheTailnetFilterIsOffOnlyForLoopbackAndDirect) {
  struct Case {
    const char* hostAddress;
    bool direct;
    bool tailnetOnly;
  };
  const Case cases[] = {{"100.64.0.1", false, true}, {"127.0.0.1", false, false}, {"::1", false, false},
                        {"192.168.1.10", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostAddress);
    auto session = NewSession();
    // The filter must be on before any offer is handled, so that an early packet never meets an
    // open transport. HandleOffer may then switch it off.
    ASSERT_EQ(session->transport()->ice.tailnetOnly.load(), 1);  // on from creation
    std::string answer, error;
    ASSERT_TRUE(session->HandleOffer(BothCodecsOffer(), c.hostAddress, false, answer, error, "", "", c.direct, 0, 0, 0))
        << error;
    EXPECT_EQ(session->transport()->ice.tailnetOnly.load() != 0, c.tailnetOnly);
  }
}

TEST_F(RemoteSessionTest, OfferErrors) {
  auto session = NewSession();
  std::string answer, error;
  // With no host address the message depends on direct mode: without it a Tailscale address was
  // needed, with it any local interface would have done.
  EXPECT_FALSE(session->HandleOffer(BothCodecsOffer(), "", false, answer, error, "", "", false, 0, 0, 0));
  EXPECT_EQ(error, "No Tailscale IPv4 address available");
  EXPECT_FALSE(session->HandleOffer(BothCodecsOffer(), "", false, answer, error, "", "", true, 0, 0, 0));
  EXPECT_EQ(error, "No local network interface IP available");
  EXPECT_FALSE(session->HandleOffer("not sdp", "127.0.0.1", false, answer, error, "", "", false, 0, 0, 0));
  EXPECT_EQ(error.rfind("Invalid SDP offer (code -", 0), 0u) << error;
  // None of the three failed offers may leave a half-built stream behind, so an update still finds
  // nothing to change.
  EXPECT_FALSE(session->UpdateStream(30, std::nullopt, std::nullopt, error));
  EXPECT_EQ(error, "Stream is not ready");
}

// A drop counts as congestion from 5 percent on: 50,000,000 to 47,500,000 is exactly 5 percent,
// and to 47,600,000 is 4.8. A product such as 50,000,000 x 95 = 4,750,000,000 exceeds 32 bits,
// whereas the rows at 4,000,000 would fit, so both sizes are tried.
TEST_F(RemoteSessionTest, TargetBitrateDropsSignalCongestionInSixtyFourBits) {
  struct Row {
    std::int32_t maxBitrate;
    std::uint32_t first, second;
    bool congestion;
  };
  const Row rows[] = {
      {50000000, 50000000, 47500000, true},
      {50000000, 50000000, 47600000, false},
      {50000000, 4000000, 3800000, true},
      {50000000, 4000000, 3810000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + " to " + std::to_string(row.second));
    auto session = NewSession(row.maxBitrate);
    // The pacer is shared by the whole process and 0 means unlimited. A rate left by an earlier
    // row would make the check below pass or fail for the wrong reason.
    ASSERT_EQ(GetBulkPacer().rate(), 0u);
    // This call supplies the value the second one is compared with. It must not count as a drop
    // itself, even at 4,000,000 under a limit of 50,000,000, or the last row would end with a
    // rate.
    RemoteSession::OnRtcTargetBitrate(session.get(), row.first);
    RemoteSession::OnRtcTargetBitrate(session.get(), row.second);
    EXPECT_EQ(GetBulkPacer().rate() != 0, row.congestion);
    session.reset();  // the last stream's end makes the pacer unlimited again
  }
}

TEST_F(RemoteSessionTest, ThrottledKeyframeAndCtrlAltDelRequests) {
  auto session = NewSession();
  auto send = [&](const std::string& text) {
    RemoteSession::OnRtcChannelMessage(session.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  // Clears a request the new session may already carry. Later checks use exchange(false), which
  // reads and clears in one step, so each sees only the message just sent.
  session->stats()->keyframeRequested = false;
  send("request-keyframe");
  EXPECT_TRUE(session->stats()->keyframeRequested.exchange(false));
  // 100 ms after the accepted request is too soon. The next step brings the distance to 300 ms,
  // counted from the accepted request and not from the refused one.
  fakes_.tickMs += 100;
  send("request-keyframe");
  EXPECT_FALSE(session->stats()->keyframeRequested.exchange(false));
  fakes_.tickMs += 200;
  send("request-keyframe");
  EXPECT_TRUE(session->stats()->keyframeRequested.exchange(false));

  // Shift is held before every request: each accepted one lets it go before Ctrl+Alt+Del.
  const std::string shiftDown = R"({"type":"key","action":"down","code":"ShiftLeft"})";
  send(shiftDown);
  send(R"({"type":"sas"})");
  send(shiftDown);
  fakes_.tickMs += 400;
  send(R"({"type":"sas"})");
  fakes_.tickMs += 100;
  send(R"({"type":"sas"})");
  send(R"({"type":"key","action":"down","code":"KeyA","note":"sas"})");  // names sas but is input
  // A move is ten bytes starting with 1, and zeros in the rest mean the display's top left corner.
  // The three-byte message and the null one below must add nothing to the log.
  const std::uint8_t move[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  RemoteSession::OnRtcChannelMessage(session.get(), move, sizeof(move));
  const std::uint8_t shortMove[] = {1, 0, 1};
  RemoteSession::OnRtcChannelMessage(session.get(), shortMove, sizeof(shortMove));
  RemoteSession::OnRtcChannelMessage(session.get(), nullptr, 0);
  // The keys are scan codes: 2a is left Shift and 1e is A. The mouse flags c001 combine move,
  // absolute and virtual desktop.
  const auto log = fakes_.Log();
  EXPECT_EQ(log, (std::vector<std::string>{"key 2a down", "key 2a up", "key 2a down", "key 2a up", "key 1e down",
                                           "mouse c001 0 0"}));
}

TEST_F(RemoteSessionTest, SixteenThreadsAtOneInstantPressCtrlAltDelOnce) {
  auto session = NewSession();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const std::string text = R"({"type":"sas"})";
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      RemoteSession::OnRtcChannelMessage(session.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    });
  }
  // The threads still spin on go, so Shift is down before any request is handled. Otherwise a
  // request could run first and find no Shift to let go of.
  const std::string shiftDown = R"({"type":"key","action":"down","code":"ShiftLeft"})";
  RemoteSession::OnRtcChannelMessage(session.get(), reinterpret_cast<const std::uint8_t*>(shiftDown.data()),
                                     shiftDown.size());
  go = true;
  for (auto& thread : threads) thread.join();
  const auto log = fakes_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "key 2a up"), 1);
}

TEST_F(RemoteSessionTest, NeverConnectedSessionsDieAfterFortySeconds) {
  auto session = NewSession();
  // The offset moves the steady clock without waiting. The 100 ms on either side of forty seconds
  // leave room for the real time the test itself takes.
  fakes_.steadyOffsetMs = 39900;
  EXPECT_FALSE(session->IsDead());
  fakes_.steadyOffsetMs = 40100;
  EXPECT_TRUE(session->IsDead());
  auto failed = NewSession();
  // A reported failure makes a session dead without the forty-second wait.
  RemoteSession::OnRtcFailed(failed.get());
  fakes_.steadyOffsetMs = 0;
  EXPECT_TRUE(failed->IsDead());
}

// The state follows the callbacks: new until an offer is accepted, then connecting, and closed
// after a failure even though the session had been connected. lastConnected stays 0 until the
// first connection and then holds the fake tick count.
TEST_F(RemoteSessionTest, SummaryStates) {
  auto session = NewSession();
  EXPECT_EQ(session->Summary().connectionState, "new");
  std::string error;
  ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error));
  SessionSummary summary = session->Summary();
  EXPECT_EQ(summary.connectionState, "connecting");
  EXPECT_EQ(summary.iceState, "checking");
  EXPECT_EQ(summary.fps, 60);
  EXPECT_EQ(summary.lastConnected, 0u);
  RemoteSession::OnRtcConnected(session.get());
  EXPECT_EQ(session->Summary().lastConnected, fakes_.tickMs.load());
  RemoteSession::OnRtcFailed(session.get());
  summary = session->Summary();
  EXPECT_EQ(summary.connectionState, "closed");
  EXPECT_EQ(summary.iceState, "closed");
}

TEST_F(RemoteSessionTest, DestructionStopsThePipelineBeforeTheTransportAndReleasesInput) {
  // The count covers the whole process, so only the difference matters: a session takes one timer
  // period when created and gives it back when destroyed.
  const std::int64_t timersBefore = platform::OutstandingTimerPeriods();
  {
    // This is the only owner, so the session is destroyed at the closing brace and the log read
    // afterwards includes its teardown.
    auto session = NewSession();
    EXPECT_EQ(platform::OutstandingTimerPeriods(), timersBefore + 1);
    std::string error;
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error));
    const std::string shiftDown = R"({"type":"key","action":"down","code":"ShiftRight"})";
    RemoteSession::OnRtcChannelMessage(session.get(), reinterpret_cast<const std::uint8_t*>(shiftDown.data()),
                                       shiftDown.size());
  }
  const auto log = fakes_.Log();
  const auto destroyed = std::find(log.begin(), log.end(), "pipeline destroyed");
  ASSERT_NE(destroyed, log.end());
  // 36 is the scan code of right Shift, which the browser never let go of. Without this release
  // the key would stay down on the host after the session ends. It comes last, after the pipeline
  // is gone.
  EXPECT_EQ(log.back(), "key 36 up");
  EXPECT_LT(destroyed - log.begin(), static_cast<std::ptrdiff_t>(log.size() - 1));
  EXPECT_EQ(platform::OutstandingTimerPeriods(), timersBefore);
  EXPECT_EQ(GetBulkPacer().rate(), 0u);
}

TEST_F(RemoteSessionTest, FailedDisplaySwitchRestoresTheSession) {
  auto session = NewSession(20000000);
  std::string error;
  EXPECT_FALSE(session->SwitchDisplay(Display("DISPLAY2", 1920, 1280, 720), std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt));  // before the first offer
  ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error));
  fakes_.switchSucceeds = false;
  // Asks for a new frame rate, bitrate and cursor along with the display, so that the checks below
  // prove each of them was put back. An empty optional leaves its setting as it is.
  EXPECT_FALSE(session->SwitchDisplay(Display("DISPLAY2", 1920, 1280, 720), 30, 10000000, true, std::nullopt));
  EXPECT_EQ(session->CurrentDisplayId(), "DISPLAY1");
  EXPECT_EQ(session->stats()->captureFps.load(), 60);
  EXPECT_FALSE(session->stats()->showCursor.load());
  {
    // maxBitrate is read under the stats mutex, while the frame rate and cursor flag are atomics
    // and need no lock.
    std::lock_guard lock(session->stats()->mutex);
    EXPECT_EQ(session->stats()->maxBitrate, 20000000);
  }
  fakes_.switchSucceeds = true;
  EXPECT_TRUE(session->SwitchDisplay(Display("DISPLAY2", 1920, 1280, 720), 30, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(session->CurrentDisplayId(), "DISPLAY2");
  EXPECT_EQ(session->stats()->captureFps.load(), 30);
  // The input follows: the left edge of the new display is pixel 1920 of the 3200-pixel desktop.
  const std::uint8_t move[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  RemoteSession::OnRtcChannelMessage(session.get(), move, sizeof(move));
  // Absolute coordinates run from 0 to 65535 over pixels 0 to 3199, so 1920 x 65535 / 3199 is
  // about 39333.3. Dividing by 3200 would give 39321.
  EXPECT_EQ(fakes_.Log().back(), "mouse c001 39333 0");
  // An expected display that is neither the current nor the new one leaves everything alone.
  EXPECT_TRUE(session->SwitchDisplay(Display("DISPLAY3", 0, 800, 600), std::nullopt, std::nullopt, std::nullopt,
                                     std::string("DISPLAY9")));
  EXPECT_EQ(session->CurrentDisplayId(), "DISPLAY2");
}

TEST_F(RemoteSessionTest, StreamUpdatesReachThePipeline) {
  auto session = NewSession(20000000);
  std::string error;
  ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error));
  // The frame rate and the cursor flag are published through the shared stats, while the bitrate
  // reaches the pipeline as a call, which is why only it appears in the log.
  ASSERT_TRUE(session->UpdateStream(90, 2000000, true, error));
  EXPECT_EQ(session->stats()->captureFps.load(), 90);
  EXPECT_TRUE(session->stats()->showCursor.load());
  EXPECT_EQ(fakes_.Log().back(), "bitrate 2000000");  // min(target, the new limit)
}

TEST_F(RemoteSessionTest, SoundFollowsTheNegotiationAndStopsBeforeThePipeline) {
  // Takes a new copy of the log at each call, so the counts are totals since the test began and
  // not since the last check.
  const auto count = [&](const char* event) {
    const auto log = fakes_.Log();
    return std::count(log.begin(), log.end(), event);
  };
  {
    auto session = NewSession();
    std::string error;
    const std::string withoutAudio = std::string(rtc_test::kSessionPart) +
                                     VideoSection("96", H264Payload(96, "packetization-mode=1;profile-level-id=42e01f")) +
                                     DataSection();
    // Sound needs both the caller's request and an audio section in the offer. The next offer adds
    // the section to the same session, and only then does the sound start.
    ASSERT_TRUE(Offer(*session, withoutAudio, error, "", "", true));  // asked for, but not in the offer
    EXPECT_EQ(count("audio start"), 0);
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error, "", "", true)) << error;
    EXPECT_EQ(count("audio start"), 1);
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error, "", "", true)) << error;
    EXPECT_EQ(count("audio start"), 1);  // still running: kept
    fakes_.audioRunning = false;         // its thread ended on its own: replaced
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error, "", "", true)) << error;
    // Replacing the ended sound also stops the old one, which gives two starts and one stop.
    EXPECT_EQ(count("audio start"), 2);
    EXPECT_EQ(count("audio stop"), 1);
    fakes_.audioRunning = true;
    // The offer still contains audio, so here the caller's false alone stops the sound.
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error, "", "", false)) << error;
    EXPECT_EQ(count("audio stop"), 2);
    // Started again so that the session is destroyed with its sound running, which gives the order
    // check below a final stop to find.
    ASSERT_TRUE(Offer(*session, BothCodecsOffer(), error, "", "", true)) << error;
    const std::uint8_t packet[] = {0xfc, 0xff, 0xfe};
    fakes_.audioSink(packet, 0, 960);  // nothing to send
    fakes_.audioSink(packet, sizeof(packet), 960);
  }
  const auto log = fakes_.Log();
  // Searches from the end, because the log already holds earlier stops and only the last one
  // belongs to the destruction. Counted from the end, the larger distance is the earlier event.
  const auto stopped = std::find(log.rbegin(), log.rend(), "audio stop");
  const auto destroyed = std::find(log.rbegin(), log.rend(), "pipeline destroyed");
  ASSERT_NE(stopped, log.rend());
  ASSERT_NE(destroyed, log.rend());
  EXPECT_GT(stopped - log.rbegin(), destroyed - log.rbegin());  // the sound stopped first
}

// A line that holds nothing after the prefix is passed over, so the result is ab12, and the later
// zz is ignored. The match is case-sensitive, the line ending is not part of the value, and the
// last line may lack one. The type check accepts a space after the colon but needs the whole
// value, so sasx does not match.
TEST(SdpAttributeTest, ReadsTheFirstLongerLineWithThePrefix) {
  EXPECT_EQ(ReadSdpAttribute("v=0\r\na=ice-ufrag:\r\na=ice-ufrag:ab12\r\na=ice-ufrag:zz\n", "a=ice-ufrag:"), "ab12");
  EXPECT_EQ(ReadSdpAttribute("a=ice-pwd:secret", "a=ice-pwd:"), "secret");
  EXPECT_EQ(ReadSdpAttribute("A=ICE-PWD:secret\r\n", "a=ice-pwd:"), "");
  EXPECT_TRUE(ContainsSasType(R"({"type": "sas"})"));
  EXPECT_FALSE(ContainsSasType(R"({"type":"sasx"})"));
}

}  // namespace
}  // namespace brindle
