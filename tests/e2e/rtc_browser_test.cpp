// The whole media transport against headless Chromium, through the product's session routes.
// Our HttpServer serves a page and the session routes; the page opens a session with POST
// "/api/offer" and receives H.264 (ffmpeg/libx264 of a two-colour pattern, 30 fps, constant bit
// rate, fed by a test pipeline behind the capture seam) and Opus (libopus, a sine, from a test
// audio source), opens the control channel and has an 8 KiB text record echoed. Chromium runs in a network namespace joined to the host by a veth pair whose host side
// is a tailnet address, so the tailnet-only filter stays on and nothing leaves the namespace.
// Then 3 % loss at the host's socket seam must bring NACKs and retransmissions while video keeps
// decoding, and a rate limit must bring the estimator's target below it.
#include <gtest/gtest.h>
#include <opus/opus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "host/http/http_response.h"
#include "host/http/http_route.h"
#include "host/http/http_server.h"
#include "platform/ws2_32/send_fault_seam.h"
#include "rtc/rtc_session.h"
#include "session/session_routes.h"
#include "session/session_seams.h"
#include "tests/rtc/command_output.h"
#include "tests/support/network_namespace.h"
#include "tests/support/test_environment.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kLossPerMillion = 30000;  // 3 %
// Lies below the stream's 2,500,000 bit/s (kVideoBitrateKbps), so the last stage cannot pass all
// the video and the estimator has to react.
constexpr std::uint64_t kRateLimitBps = 1200000;
constexpr int kVideoBitrateKbps = 2500;

// A network namespace and a veth pair; the host side gets a tailnet address.
class Namespace {
 public:
  // Members are initialised in declaration order, so hostAddress and ns_ are ready when ok_ is
  // computed. The && skips the veth pair when the namespace itself failed, and the test then falls
  // back to loopback.
  Namespace()
      : ok_(ns_.ok() && brindle::test::AddVethPair({nullptr, brindle::test::LinkName("brh"), {hostAddress + "/24"}},
                                                   {&ns_, brindle::test::LinkName("brn"), {"100.64.77.2/24"}})) {}
  bool ok() const { return ok_; }
  std::string Exec() const { return ns_.Exec(); }
  std::vector<std::string> ExecArgs() const { return ns_.ExecArgs(); }

  const std::string hostAddress = "100.64.77.1";

 private:
  brindle::test::NetworkNamespace ns_{"rtc"};
  bool ok_ = false;
};

// Runs headless Chromium as a child process for the lifetime of the object. The child leads its
// own process group, so the destructor can signal its helper processes along with it.
class Browser {
 public:
  // The prefix is the command that enters the namespace and goes ahead of "chromium"; an empty
  // prefix starts Chromium directly. The profile lies in the test's temporary directory, so no
  // state carries over from an earlier run.
  Browser(const std::vector<std::string>& prefix, const std::string& url, const std::string& profile) {
    std::vector<std::string> args = prefix;
    // The autoplay policy lets the page play audio without a click. Turning off the mDNS feature
    // makes Chromium put real addresses in its ICE candidates instead of .local names that the
    // host would have to resolve by multicast.
    args.insert(args.end(), {"chromium", "--headless", "--disable-gpu", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--disable-quic", "--autoplay-policy=no-user-gesture-required",
                             "--user-data-dir=" + profile, "--disable-features=WebRtcHideLocalIpsWithMdns"});
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses root with its sandbox
    args.push_back(url);
    // In the child, setsid makes the group id equal to pid_, which the kill(-pid_) calls in the
    // destructor depend on.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      // The pointers refer into the strings of args, which must not change before execvp; execvp
      // also needs the closing null pointer.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Browser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Gives the browser up to 100 x 50 ms = 5 s to exit after SIGTERM. The SIGKILL that follows
    // ends whatever is left of the group, and the last waitpid returns at once if the loop has
    // already reaped the child.
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Access units of an Annex-B stream cut at its access unit delimiters.
struct AccessUnit {
  std::vector<std::uint8_t> bytes;
  bool keyframe = false;
};

// Works in two passes: the first records where each delimiter starts and whether an IDR slice
// follows it, the second cuts the bytes between neighbouring starts. Bytes ahead of the first
// delimiter are dropped, and a stream without delimiters gives an empty list.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<std::uint8_t>& s) {
  std::vector<std::size_t> starts;
  std::vector<bool> keyframes;
  // The bound keeps the header byte s[i + 3] readable, and written as a sum it also holds for an
  // empty stream, where size() - 3 would wrap around.
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    // The low five bits of the NAL header are its type: 0x09 gives 9, an access unit delimiter,
    // and 0x65 gives 5, an IDR slice.
    const std::uint8_t type = s[i + 3] & 0x1F;
    if (type == 9) {
      // With a four-byte start code 00 00 00 01 the match is at the second zero. Stepping back one
      // keeps the first zero with this unit instead of leaving it at the end of the previous one.
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      keyframes.push_back(false);
    } else if (type == 5 && !keyframes.empty()) {
      keyframes.back() = true;
    }
  }
  std::vector<AccessUnit> units(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The last unit runs to the end of the stream: starts 0 and 700 in 1500 bytes give the ranges
    // 0-700 and 700-1500.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    units[k].bytes.assign(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    units[k].keyframe = keyframes[k];
  }
  return units;
}

// Encodes stereo frames of 960 samples per channel, which is 20 ms at 48 kHz. The 50 frames the
// test asks for make one second, or 440 whole periods of the tone, so the source sine meets itself
// in phase when TestAudio loops the packets. If no encoder can be created the result is empty.
std::vector<std::vector<std::uint8_t>> OpusSine(int frames) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  std::vector<std::vector<std::uint8_t>> packets;
  if (!encoder) return packets;
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
  std::vector<opus_int16> pcm(960 * 2);
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < 960; ++i) {
      // Time runs on across frames, so the sine has no jump at a frame border: frame 1, sample 0
      // is at 960 / 48000 = 0.02 s.
      const double t = static_cast<double>(f * 960 + i) / 48000;
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<opus_int16>(12000 * std::sin(2 * M_PI * 440 * t));
    }
    // 64000 bit/s over 20 ms averages 160 bytes a packet, so 480 leaves room for larger ones.
    std::uint8_t out[480];
    const int n = opus_encode(encoder, pcm.data(), 960, out, sizeof(out));
    // A negative result is an encoder error. The frame is then left out, and the caller notices
    // because it expects exactly 50 packets.
    if (n > 0) packets.emplace_back(out, out + n);
  }
  opus_encoder_destroy(encoder);
  return packets;
}

// One snapshot of what the page measured. The counters are compared between two snapshots in the
// loss stage, so they have to be running totals and not values per interval.
struct Report {
  bool channelOpen = false, echoOk = false;
  std::int64_t framesDecoded = 0, width = 0, height = 0, nackCount = 0, retransmitted = 0, maxMessageSize = 0;
  double audioLevel = 0, audioEnergy = 0, audioRms = 0;
  std::int64_t audioSamples = 0, audioPackets = 0;
  // Red, green and blue, in that order, for the left and the right half of the picture.
  std::int64_t left[3] = {}, right[3] = {};
  std::string ice, dtls, videoCodec, audioCodec, pair, errors;
};

// Every member is read with a default of false, zero or empty, so a report that the page has not
// filled in yet fails the wait conditions instead of stopping the test.
Report ReadReport(const std::string& text) {
  Report r;
  brindle::JsonValue value = brindle::ParseJson(text);
  brindle::JsonRef o = brindle::BorrowJsonValue(value);
  r.channelOpen = brindle::ReadJsonBoolMember(o, "channelOpen", false);
  r.echoOk = brindle::ReadJsonBoolMember(o, "echoOk", false);
  r.framesDecoded = brindle::ReadJsonInt64MemberOrZero(o, "framesDecoded");
  r.width = brindle::ReadJsonInt64MemberOrZero(o, "width");
  r.height = brindle::ReadJsonInt64MemberOrZero(o, "height");
  r.nackCount = brindle::ReadJsonInt64MemberOrZero(o, "nackCount");
  r.retransmitted = brindle::ReadJsonInt64MemberOrZero(o, "retransmitted");
  r.maxMessageSize = brindle::ReadJsonInt64MemberOrZero(o, "maxMessageSize");
  r.audioLevel = brindle::ReadJsonDoubleMember(o, "audioLevel", 0);
  r.audioEnergy = brindle::ReadJsonDoubleMember(o, "audioEnergy", 0);
  r.audioRms = brindle::ReadJsonDoubleMember(o, "audioRms", 0);
  r.audioSamples = brindle::ReadJsonInt64MemberOrZero(o, "audioSamples");
  r.audioPackets = brindle::ReadJsonInt64MemberOrZero(o, "audioPackets");
  // The first three names belong to the left half and the last three to the right, so i = 1 reads
  // leftG and rightG.
  const char* names[6] = {"leftR", "leftG", "leftB", "rightR", "rightG", "rightB"};
  for (int i = 0; i < 3; ++i) {
    r.left[i] = brindle::ReadJsonInt64MemberOrZero(o, names[i]);
    r.right[i] = brindle::ReadJsonInt64MemberOrZero(o, names[3 + i]);
  }
  r.ice = brindle::ReadJsonStringMember(o, "ice", "");
  r.dtls = brindle::ReadJsonStringMember(o, "dtls", "");
  r.videoCodec = brindle::ReadJsonStringMember(o, "videoCodec", "");
  r.audioCodec = brindle::ReadJsonStringMember(o, "audioCodec", "");
  r.pair = brindle::ReadJsonStringMember(o, "pair", "");
  return r;
}

}  // namespace

namespace {

// The host side of the test: the session routes over one host state, a test pipeline that sends
// the encoded stream at 30 fps (a keyframe when the session asks for one), a test audio source,
// an echo of the control channel's JSON texts, and the page's reports.
class Host {
 public:
  // Installs the test doubles in the process-wide session seams. The lambdas capture this, so the
  // Host must outlive every session made through them; the destructor ends the sessions and then
  // resets the seams.
  Host(std::vector<AccessUnit> video, std::vector<std::vector<std::uint8_t>> audio, const std::string& address)
      : video_(std::move(video)), audio_(std::move(audio)) {
    tailnet_.ipv4 = address;
    display_.id = "TEST1";
    // The same size as the encoded video and as the virtual screen below.
    display_.desktopRect = RECT{0, 0, 640, 360};
    brindle::SessionSeams& seams = brindle::GetSessionSeams();
    seams.makeCapturePipeline = [this](const brindle::PipelineRequest& request) {
      return std::make_unique<TestPipeline>(video_, request);
    };
    seams.startAudio = [this](brindle::AudioSink sink) { return std::make_unique<TestAudio>(audio_, std::move(sink)); };
    // The typed characters of a text record, sent back whole when its closing '~' arrives.
    seams.input = brindle::InputSystem{
        .sendInput =
            [this](UINT count, INPUT* inputs) {
              for (UINT i = 0; i < count; ++i) {
                const KEYBDINPUT& key = inputs[i].ki;
                // Only Unicode key-down events count. Each character also has a key-up event,
                // which would otherwise double it.
                if (inputs[i].type != INPUT_KEYBOARD || (key.dwFlags & KEYEVENTF_KEYUP) || !(key.dwFlags & KEYEVENTF_UNICODE)) continue;
                if (key.wScan != u'~') {
                  // The narrowing here and the unescaped insertion into JSON below both require
                  // plain ASCII text without quotes or backslashes.
                  typed_.push_back(static_cast<char>(key.wScan));
                  continue;
                }
                // The '~' was never stored in typed_, so it is put back here to return the text
                // whole.
                const std::string echo = R"({"type":"text","text":")" + typed_ + R"(~"})";
                typed_.clear();
                // Stored before the send, so the size is in place by the time the page can report
                // a successful echo. It counts the whole JSON record, not just the text.
                echoedBytes_ = echo.size();
                // Session() locks hostMutex_, so input must not be delivered by a caller that
                // already holds it.
                if (auto session = Session()) session->SendControlMessage(echo);
              }
              // As with the Win32 SendInput, returning the full count tells the caller that every
              // event was accepted.
              return count;
            },
        .virtualScreen = [] { return brindle::VirtualScreen{0, 0, 640, 360}; },
        .attachToInputDesktop = [] {},
    };
  }
  ~Host() {
    brindle::SessionList ended;
    {
      // The list is emptied under the lock but the sessions are destroyed after it is released,
      // because a record handled during teardown may still call Session(), which needs the same
      // mutex.
      std::lock_guard lock(hostMutex_);
      ended.swap(sessions_);
    }
    // Must come before the members are destroyed: the pipeline and audio threads read video_ and
    // audio_ by reference.
    ended.clear();
    brindle::GetSessionSeams() = brindle::SessionSeams{};
  }

  const brindle::SessionRouteContext& context() const { return context_; }
  // Returns the first session, or null before the page has opened one. The shared pointer keeps
  // the session alive after the lock is released.
  std::shared_ptr<brindle::RemoteSession> Session() {
    std::lock_guard lock(hostMutex_);
    return sessions_.empty() ? nullptr : sessions_.front().session;
  }
  // The raw pointer carries no ownership, so use it only while the session is still in the list.
  RtcSession* session() {
    auto remote = Session();
    return remote ? remote->transport() : nullptr;
  }
  RtcStats Stats() {
    RtcStats stats{};
    RtcGetStats(session(), &stats);
    return stats;
  }
  bool Connected() {
    auto remote = Session();
    return remote && remote->Summary().connectionState == "connected";
  }
  bool Failed() {
    auto remote = Session();
    return remote && remote->Summary().connectionState == "closed";
  }
  // Called on the server's side while the test thread polls LastReport. The report has its own
  // mutex, so posting one does not wait for work done under hostMutex_.
  void SetReport(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = text;
  }
  Report LastReport() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ReadReport(report_);
  }

  std::atomic<std::size_t> echoedBytes_{0};
  std::string typed_;  // network thread only

 private:
  // Replays the encoded units from a thread of its own, in a loop and at a fixed pace, until it is
  // destroyed.
  class TestPipeline final : public brindle::CapturePipeline {
   public:
    // Keeps a reference to units, which must outlive the thread. The thread starts in the
    // constructor body, after stop_, stats_ and sink_ have been initialised.
    TestPipeline(const std::vector<AccessUnit>& units, const brindle::PipelineRequest& request)
        : stats_(request.stats), sink_(request.callbacks.videoSink) {
      thread_ = std::thread([this, &units] {
        const auto start = Clock::now();
        std::size_t next = 0;
        for (std::uint64_t n = 0; !stop_ && !units.empty(); ++n) {
          // Each deadline is counted from the start, not from the previous frame, so delays do not
          // add up: n = 1 is due at 33,333 us and n = 30 at exactly 1 s.
          std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / 30));
          // The exchange takes and clears the request in one step, so a request made later is seen
          // on the next frame. The stream then jumps ahead to a keyframe: with one every 30
          // frames, next = 5 moves to 30. At least one unit must be a keyframe or the search would
          // not end; the test asserts that the first one is.
          if (stats_->keyframeRequested.exchange(false)) {
            while (!units[next % units.size()].keyframe) ++next;
          }
          const AccessUnit& unit = units[next++ % units.size()];
          // The video clock runs at 90 kHz, so a frame at 30 fps is 3000 ticks. The timestamp
          // follows n and not next, so it stays evenly spaced when units are skipped or the stream
          // wraps.
          sink_(brindle::EncodedVideoFrame{unit.bytes.data(), unit.bytes.size(), unit.keyframe},
                static_cast<std::uint32_t>(n * 3000));
        }
      });
    }
    ~TestPipeline() override {
      // The thread looks at the flag once per frame, so the join can wait for the current sleep,
      // about 33 ms, and a running sink call.
      stop_ = true;
      thread_.join();
    }
    // The stream is encoded in advance and cannot follow the target. It keeps its rate, which is
    // what holds the load above the limit in the last stage.
    void SetBitrate(std::int32_t) override {}
    bool RequestDisplaySwitch(const brindle::DisplayInfo&) override { return false; }

   private:
    std::shared_ptr<brindle::SessionStats> stats_;
    std::function<void(const brindle::EncodedVideoFrame&, std::uint32_t)> sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  class TestAudio final : public brindle::AudioSource {
   public:
    // The frames are held by reference and must outlive the thread; the sink is moved into it.
    TestAudio(const std::vector<std::vector<std::uint8_t>>& frames, brindle::AudioSink sink) {
      thread_ = std::thread([this, &frames, sink = std::move(sink)] {
        const auto start = Clock::now();
        for (std::uint64_t n = 0; !stop_ && !frames.empty(); ++n) {
          // One packet every 20 ms, again counted from the start. After 50 packets the index wraps
          // to the first one.
          std::this_thread::sleep_until(start + std::chrono::milliseconds(n * 20));
          const auto& f = frames[n % frames.size()];
          // The timestamp grows by 960 a packet, the number of 48 kHz samples in 20 ms, and keeps
          // growing when the packets repeat.
          sink(f.data(), static_cast<std::int32_t>(f.size()), static_cast<std::uint32_t>(n * 960));
        }
      });
    }
    ~TestAudio() override {
      stop_ = true;
      thread_.join();
    }
    bool running() const override { return true; }

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  const std::vector<AccessUnit> video_;
  const std::vector<std::vector<std::uint8_t>> audio_;
  brindle::DisplayInfo display_;
  // No request counts as local, so the page is handled as a remote client even when the test falls
  // back to loopback.
  const brindle::LocalRequestCheck isLocal_ = [](const brindle::HttpRequest&) { return false; };
  const brindle::CaptureTargetList targets_ = [this] { return std::vector<brindle::DisplayInfo>{display_}; };
  std::mutex hostMutex_;
  brindle::SessionList sessions_;
  brindle::DirectNetworkSettings direct_;
  brindle::TailnetStatus tailnet_;
  brindle::HevcProbe probe_;
  brindle::TransferContext transfer_;
  std::optional<std::chrono::steady_clock::time_point> idleSince_;
  std::string lastSessionError_;
  std::uint64_t lastSessionErrorAt_ = 0;
  // Has to stay declared after the members it is built from, since members are initialised in
  // declaration order.
  const brindle::SessionRouteContext context_{isLocal_, hostMutex_, sessions_,          direct_,           tailnet_,
                                              targets_, probe_,     idleSince_,         lastSessionError_, lastSessionErrorAt_,
                                              transfer_};
  std::mutex mutex_;
  // Valid JSON from the start, because LastReport may parse it before the first post arrives.
  std::string report_ = "{}";
};

// Polls every 100 ms and checks once more after the deadline, so a condition that came true during
// the last sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// A file that cannot be opened gives an empty vector; the check on the number of access units then
// fails the test.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// One session goes through three stages in order: a clean link, packet loss, then a rate limit.
// The later stages compare against the state the earlier ones left, so they cannot be reordered
// freely.
TEST(RtcBrowser, ChromiumReceivesVideoAudioAndDataThroughOurTransport) {
  if (::system("command -v chromium >/dev/null 2>&1") != 0 || ::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium or ffmpeg missing";
  }
  brindle::test::ScopedTempDir dir;
  const std::string work = dir.path().string();
  // Left half red, right half blue; constant bit rate (filler data) so the estimator has work.
  const std::string encode =
      "ffmpeg -y -loglevel error -f lavfi -i \"color=c=red:s=640x360:r=30,drawbox=x=320:y=0:w=320:h=360:color=blue:t=fill,"
      "noise=alls=20:allf=t\" -t 10 -c:v libx264 -preset ultrafast -profile:v baseline -pix_fmt yuv420p -g 30 -bf 0 "
      "-b:v " + std::to_string(kVideoBitrateKbps) + "k -maxrate " + std::to_string(kVideoBitrateKbps) +
      "k -bufsize 500k -x264-params aud=1:repeat-headers=1 -f h264 " + work + "/video.h264";
  // The aud option writes the delimiters that SplitAccessUnits cuts at, and repeat-headers puts
  // the parameter sets at each keyframe, so a decoder can start at any of them. The command's
  // output is not inspected; a failed encode shows up in the checks below.
  CommandOutput(encode);
  std::vector<AccessUnit> units = SplitAccessUnits(ReadFile(work + "/video.h264"));
  // Ten seconds at 30 fps should give about 300 units; the bound leaves some slack.
  ASSERT_GE(units.size(), 250u);
  ASSERT_TRUE(units[0].keyframe);
  std::vector<std::vector<std::uint8_t>> audio = OpusSine(50);
  ASSERT_EQ(audio.size(), 50u);

  Namespace ns;
  const bool isolated = ns.ok();
  if (!isolated) std::printf("network namespace unavailable: loopback with the tailnet filter off\n");
  const std::string address = isolated ? ns.hostAddress : "127.0.0.1";

  // Loaded once, ahead of the server, because the route below captures the string by reference.
  const std::string page = [&] {
    std::ifstream in(std::string(BRINDLE_TEST_SOURCE_DIR) + "/tests/e2e/rtc_browser/page.html");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_FALSE(page.empty());
  // Declared before the server and the browser, so it is destroyed after both, when requests can
  // no longer reach its context.
  Host host(std::move(units), std::move(audio), address);
  brindle::HttpServer server;
  server.AddRoute({"GET", "/", [&](brindle::HttpRequest&, brindle::HttpResponse& r) {
                     brindle::SetResponseBody(r, page, "text/html; charset=utf-8");
                   }, {}});
  brindle::RegisterSessionRoutes(server, false, host.context());
  server.AddRoute({"POST", "/report", [&](brindle::HttpRequest& q, brindle::HttpResponse& r) {
                     host.SetReport(q.body);
                     brindle::SetResponseBody(r, "{}", "application/json");
                   }, {}});
  // Port 0 lets the system pick a free port; the returned number goes into the browser's URL.
  const int port = server.Listen(address, 0);
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.Run(); });
  // A failed ASSERT returns from the test at once, and destroying a thread that is still joinable
  // would terminate the process. This guard stops the server and joins the thread on every way
  // out.
  struct StopServer {
    brindle::HttpServer& server;
    std::thread& thread;
    ~StopServer() {
      server.Stop();
      thread.join();
    }
  } stopServer{server, serving};

  // Declared last, so the browser is shut down first, while the server is still running.
  Browser browser(isolated ? ns.ExecArgs() : std::vector<std::string>{},
                  "http://" + address + ":" + std::to_string(port) + "/", work + "/profile");

  // Connected, data channel echoed, video decoding at the right size and colours, audio above silence.
  const bool up = WaitUntil([&] {
    // One snapshot per poll keeps the values consistent. More than 60 frames is about 2 s of video
    // and more than 50 packets about 1 s of audio. Any one of the three audio measures is enough,
    // and a positive left red value shows that the page has sampled a picture.
    const Report r = host.LastReport();
    return host.Connected() && r.echoOk && r.framesDecoded > 60 && r.audioPackets > 50 &&
           (r.audioLevel > 0.01 || r.audioEnergy > 0 || r.audioRms > 0.01) && r.left[0] > 0;
  }, 60);
  Report r = host.LastReport();
  RtcStats stats = host.Stats();
  std::printf("pair %s; ice %s; dtls %s\nvideo %s\naudio %s\n", r.pair.c_str(), r.ice.c_str(), r.dtls.c_str(),
              r.videoCodec.c_str(), r.audioCodec.c_str());
  ASSERT_TRUE(up) << "echo " << r.echoOk << " frames " << r.framesDecoded << " audio level " << r.audioLevel << " energy " << r.audioEnergy << " rms " << r.audioRms << " samples "
                  << r.audioSamples << " packets " << r.audioPackets << " sent " << stats.audioPackets
                  << " connected " << host.Connected() << " failed " << host.Failed();
  std::printf("echo %lld bytes; %lld frames %lldx%lld; left %lld,%lld,%lld right %lld,%lld,%lld; audio rms %.3f level %.3f\n",
              static_cast<long long>(r.maxMessageSize), static_cast<long long>(r.framesDecoded),
              static_cast<long long>(r.width), static_cast<long long>(r.height), static_cast<long long>(r.left[0]),
              static_cast<long long>(r.left[1]), static_cast<long long>(r.left[2]), static_cast<long long>(r.right[0]),
              static_cast<long long>(r.right[1]), static_cast<long long>(r.right[2]), r.audioRms, r.audioLevel);
  EXPECT_FALSE(host.Failed());
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 360);
  // The bounds are wide because noise, lossy coding and colour conversion move the values away
  // from pure red and blue.
  EXPECT_GT(r.left[0], 180);
  EXPECT_LT(r.left[2], 90);
  EXPECT_GT(r.right[2], 180);
  EXPECT_LT(r.right[0], 90);
  EXPECT_GT(r.maxMessageSize, 0);
  // The echoed record is as long as the page's message limit allows, up to 8 KiB: a limit of
  // 262144 gives 8192 bytes, a limit of 4000 gives 4000.
  EXPECT_EQ(static_cast<std::int64_t>(host.echoedBytes_.load()), std::min<std::int64_t>(r.maxMessageSize, 8192));
  EXPECT_EQ(stats.connected, 1);
  EXPECT_EQ(stats.sctpState, 1);
  EXPECT_EQ(stats.channelOpen, 1);
  EXPECT_GT(stats.audioPackets, 0);
  EXPECT_GT(stats.framesSent, 60);

  // 3 % loss on the host's socket: the browser NACKs, we retransmit, video keeps decoding.
  const Report before = host.LastReport();
  // The baseline report was taken before the loss starts, so the growth measured below includes
  // the repairs made under loss.
  ws2_32_seam::SetSendLoss(host.session()->udpSocket, kLossPerMillion, 1234);
  const bool repaired = WaitUntil([&] {
    const Report now = host.LastReport();
    return now.nackCount > before.nackCount && now.retransmitted > before.retransmitted &&
           now.framesDecoded > before.framesDecoded + 60;
  }, 30);
  r = host.LastReport();
  stats = host.Stats();
  std::printf("loss: nacks %lld retransmitted %lld frames %lld; our nackReceived %lld rtxPackets %lld\n",
              static_cast<long long>(r.nackCount), static_cast<long long>(r.retransmitted),
              static_cast<long long>(r.framesDecoded), static_cast<long long>(stats.nackReceived),
              static_cast<long long>(stats.rtxPackets));
  EXPECT_TRUE(repaired);
  // The same repair seen from our side: the transport itself counted retransmitted packets.
  EXPECT_GT(stats.rtxPackets, 0);
  // Ends the loss before the next stage, so a falling target there is owed to the rate limit and
  // not to dropped packets.
  ws2_32_seam::SetSendLoss(host.session()->udpSocket, 0, 0);

  // A rate limit below what we send: the estimator's target falls below it within seconds.
  ws2_32_seam::SetSendRateLimit(host.session()->udpSocket, kRateLimitBps, 30000);
  std::uint32_t lowest = host.Stats().targetBitrate;
  const bool fell = WaitUntil([&] {
    // Keeps the minimum over all polls, since the target may climb again after a dip.
    lowest = std::min(lowest, host.Stats().targetBitrate);
    return lowest < kRateLimitBps;
  }, 20);
  std::printf("rate limit %llu: target %u\n", static_cast<unsigned long long>(kRateLimitBps), lowest);
  EXPECT_TRUE(fell);
  // The checks since the faults were set are all EXPECTs, which do not return early, so a failed
  // one still reaches this cleanup.
  ws2_32_seam::ClearSendFaults();
}
