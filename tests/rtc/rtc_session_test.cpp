// The session block on its own: creation, the offer's result codes, candidate filtering, the
// send calls' limits, closing without a thread and from a callback, and the network loop's
// datagram handling against a scripted peer on loopback.
#include "rtc/rtc_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rtc/ice/datagram_classifier.h"
#include "rtc/rtc_network_loop.h"
#include "rtc/ice/stun_message.h"
#include "tests/rtc/datagram_flood.h"
#include "tests/rtc/loopback_send.h"
#include "tests/support/loopback_udp.h"
#include "tests/rtc/sdp_test_offers.h"

using namespace brindle::rtc_test;

namespace {

const char* const kHost[] = {"127.0.0.1"};

std::string OfferWithCandidates(const std::vector<std::string>& lines, const std::string& setup = "actpass") {
  std::string offer = StandardOffer();
  std::string extra;
  for (const std::string& line : lines) extra += line + "\r\n";
  offer = ReplaceFirst(offer, "a=setup:actpass\r\n", "a=setup:" + setup + "\r\n" + extra);
  return offer;
}

std::string Candidate(const std::string& address, int port, int n = 1) {
  return "a=candidate:" + std::to_string(n) + " 1 udp 2122260223 " + address + " " + std::to_string(port) +
         " typ host generation 0";
}

struct SessionCloser {
  void operator()(RtcSession* s) const { RtcSessionClose(s); }
};
using SessionPtr = std::unique_ptr<RtcSession, SessionCloser>;

SessionPtr Create(int tailnetOnly = 0, RtcSessionConfig config = {}) {
  config.tailnetOnly = tailnetOnly;
  return SessionPtr(RtcSessionCreate(&config));
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace

TEST(RtcSession, SsrcFallbacks) {
  struct Case {
    std::uint32_t video, rtx, audio, wantVideo, wantRtx, wantAudio;
  } cases[] = {
      {0, 5, 6, 0x4252494E, 5, 6},
      {7, 7, 9, 7, 7 ^ 0xA5A55A5A, 9},
      {7, 0, 9, 7, 7 ^ 0xA5A55A5A, 9},
      {0xA5A55A5A, 0xA5A55A5A, 9, 0xA5A55A5A, 0x52545801, 9},
      {7, 8, 7, 7, 8, 7 ^ 0x41554449},
      {7, 8, 8, 7, 8, 7 ^ 0x41554449},
      {7, 8, 0, 7, 8, 7 ^ 0x41554449},
      {0x41554449, 8, 0, 0x41554449, 8, 0x41554401},
      {3, 3 ^ 0x41554449, 3, 3, 3 ^ 0x41554449, 0x41554401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    std::uint32_t video = c.video, rtx = c.rtx, audio = c.audio;
    RtcApplySsrcFallbacks(&video, &rtx, &audio);
    EXPECT_EQ(video, c.wantVideo);
    EXPECT_EQ(rtx, c.wantRtx);
    EXPECT_EQ(audio, c.wantAudio);
  }
}

TEST(RtcSession, CreateAppliesDefaultsAndMakesCredentials) {
  SessionPtr s = Create();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->config.maxBitrate, 25000000u);
  EXPECT_EQ(s->config.minBitrate, 300000u);
  EXPECT_EQ(s->config.mtu, 1200);
  EXPECT_NE(s->localPort, 0);
  EXPECT_EQ(std::strlen(s->ice.localUfrag), 8u);
  EXPECT_EQ(std::strlen(s->ice.localPwd), 24u);
  for (const char c : std::string(s->ice.localPwd)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  EXPECT_NE(s->videoSsrc, s->rtxSsrc);
  EXPECT_NE(s->videoSsrc, s->audioSsrc);
  EXPECT_EQ(s->answerVersion, 2);
  EXPECT_EQ(s->peerMaxMessageSize.load(), 65536);
  EXPECT_EQ(s->transportSequenceNumber, 1);
  EXPECT_EQ(s->rtxSequenceNumber, 1);
  EXPECT_FALSE(s->threadStarted);
}

// Sessions that never negotiated own sockets and a certificate: closing them must release
// everything (LeakSanitizer and the descriptor count check it).
TEST(RtcSession, ClosingWithoutAThreadFreesTheSession) {
  for (int i = 0; i < 50; ++i) {
    RtcSession* s = RtcSessionCreate(nullptr);
    ASSERT_NE(s, nullptr);
    if (i % 2) {
      char answer[256];
      EXPECT_EQ(RtcHandleOffer(s, "v=0\r\n", kHost, 1, answer, sizeof(answer)), -3);
    }
    RtcSessionClose(s);
  }
  RtcSessionClose(nullptr);
}

TEST(RtcSession, OfferResultCodes) {
  char answer[16384];
  {
    SessionPtr s = Create();
    EXPECT_EQ(RtcHandleOffer(s.get(), StandardOffer().c_str(), kHost, 1, answer, 255), -1);
    EXPECT_EQ(RtcHandleOffer(s.get(), nullptr, kHost, 1, answer, sizeof(answer)), -1);
    EXPECT_EQ(RtcHandleOffer(nullptr, StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), -1);
    EXPECT_EQ(RtcHandleOffer(s.get(), OfferWithCandidates({}, "passive").c_str(), kHost, 1, answer, sizeof(answer)),
              -3);
  }
  {
    SessionPtr s = Create();
    ASSERT_EQ(RtcHandleOffer(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), 0);
    EXPECT_NE(std::string(answer).find("a=setup:passive"), std::string::npos);
    EXPECT_NE(std::string(answer).find(s->ice.localUfrag), std::string::npos);
    EXPECT_NE(std::string(answer).find(std::to_string(s->localPort)), std::string::npos);
    EXPECT_EQ(RtcHandleOffer(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), -2);
    RtcStats stats;
    ASSERT_EQ(RtcGetStats(s.get(), &stats), 0);
    EXPECT_EQ(stats.videoPayloadType, 96);
    EXPECT_EQ(stats.h264PayloadType, 96);
    EXPECT_EQ(stats.rtxPayloadType, 97);
    EXPECT_EQ(stats.transportCcId, 3);
    EXPECT_EQ(stats.audioPayloadType, 111);
    EXPECT_EQ(stats.audioEnabled, 1);
    EXPECT_EQ(stats.audioStereo, 1);
    EXPECT_STREQ(stats.profileLevelId, "42e01f");
    EXPECT_EQ(stats.connected, 0);
    EXPECT_EQ(stats.sctpState, 0);
    EXPECT_EQ(s->peerMaxMessageSize.load(), 262144);
  }
}

TEST(RtcSession, CandidatesAreFilteredAndCapped) {
  char answer[16384];
  {
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back(Candidate("10.0.0." + std::to_string(i + 1), 5000 + i, i));
    SessionPtr s = Create(0);
    ASSERT_EQ(RtcHandleOffer(s.get(), OfferWithCandidates(lines).c_str(), kHost, 1, answer, sizeof(answer)), 0);
    EXPECT_EQ(s->ice.candidateCount, 16);
  }
  {
    SessionPtr s = Create(1);
    ASSERT_EQ(RtcHandleOffer(s.get(),
                             OfferWithCandidates({Candidate("192.168.1.5", 5000), Candidate("100.101.102.103", 5001, 2)})
                                 .c_str(),
                             kHost, 1, answer, sizeof(answer)),
              0);
    ASSERT_EQ(s->ice.candidateCount, 1);
    const sockaddr* stored = reinterpret_cast<const sockaddr*>(&s->ice.candidates[0].address);
    EXPECT_EQ(ntohs(stored->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(stored)->sin6_port
                                                  : reinterpret_cast<const sockaddr_in*>(stored)->sin_port),
              5001);
  }
}

TEST(RtcSession, RenegotiationKeepsVideoAndSwitchesAudio) {
  char answer[16384];
  SessionPtr s = Create();
  EXPECT_EQ(RtcRenegotiate(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), -2);
  ASSERT_EQ(RtcHandleOffer(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), 0);
  const std::string noAudio = std::string(kSessionPart) +
      VideoSection("96 97", H264Payload(96, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f") +
                                RtxPayload(97, 96)) +
      DataSection();
  ASSERT_EQ(RtcRenegotiate(s.get(), noAudio.c_str(), kHost, 1, answer, sizeof(answer)), 0);
  EXPECT_NE(std::string(answer).find(" 3 IN IP4"), std::string::npos);  // o= version 3
  EXPECT_EQ(s->audioEnabled.load(), 0);
  EXPECT_EQ(s->audioPayloadType.load(), 0);
  ASSERT_EQ(RtcRenegotiate(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), 0);
  EXPECT_EQ(s->audioEnabled.load(), 1);
  const std::string otherPayload = ReplaceFirst(ReplaceFirst(StandardOffer(), "SAVPF 96 97", "SAVPF 98 97"),
                                                "a=rtpmap:96 H264", "a=rtpmap:98 H264");
  EXPECT_EQ(RtcRenegotiate(s.get(), ReplaceFirst(otherPayload, "a=fmtp:96", "a=fmtp:98").c_str(), kHost, 1, answer,
                           sizeof(answer)),
            -4);
  EXPECT_EQ(RtcRenegotiate(s.get(), ReplaceFirst(StandardOffer(), "a=mid:0", "a=mid:7").c_str(), kHost, 1, answer,
                           sizeof(answer)),
            -4);
}

TEST(RtcSession, SendLimits) {
  char answer[16384];
  SessionPtr s = Create();
  std::vector<std::uint8_t> bytes(262145, 'x');
  EXPECT_EQ(RtcSendData(s.get(), bytes.data(), 10), -1);  // no association yet
  const std::string small = ReplaceFirst(StandardOffer(), "max-message-size:262144", "max-message-size:1000");
  ASSERT_EQ(RtcHandleOffer(s.get(), small.c_str(), kHost, 1, answer, sizeof(answer)), 0);
  EXPECT_EQ(RtcSendData(s.get(), bytes.data(), 1001), -1);
  EXPECT_EQ(RtcSendData(s.get(), bytes.data(), 1000), -2);  // not connected
  EXPECT_EQ(RtcSendData(s.get(), nullptr, 5), -1);

  std::uint8_t opus[481] = {};
  EXPECT_EQ(RtcSendAudio(s.get(), opus, 481, 0), -1);
  EXPECT_EQ(RtcSendAudio(s.get(), opus, 0, 0), -1);
  EXPECT_EQ(RtcSendAudio(s.get(), opus, 480, 0), 0);
  EXPECT_EQ(s->audioWriteIndex.load(), 0u);  // nothing queued before the connection

  RtcVideoFrame frame{};
  EXPECT_EQ(RtcSendVideoFrame(s.get(), &frame), -1);
  frame.data = opus;
  frame.size = 100;
  EXPECT_EQ(RtcSendVideoFrame(s.get(), &frame), 0);
}

TEST(RtcSession, UnlimitedMaxMessageSizeMeansTheHostsCap) {
  char answer[16384];
  SessionPtr s = Create();
  const std::string any = ReplaceFirst(StandardOffer(), "max-message-size:262144", "max-message-size:0");
  ASSERT_EQ(RtcHandleOffer(s.get(), any.c_str(), kHost, 1, answer, sizeof(answer)), 0);
  std::vector<std::uint8_t> bytes(262145, 'x');
  EXPECT_EQ(RtcSendData(s.get(), bytes.data(), 262145), -1);
  EXPECT_EQ(RtcSendData(s.get(), bytes.data(), 262144), -2);
}

TEST(RtcSession, AudioRingHoldsSixtyFourFrames) {
  SessionPtr s = Create();
  // The ring on its own: a connected session whose network thread does not run.
  s->connected.store(1);
  s->audioEnabled.store(1);
  std::uint8_t opus[20] = {1};
  for (int i = 0; i < 64; ++i) ASSERT_EQ(RtcSendAudio(s.get(), opus, sizeof(opus), i * 960), 0);
  EXPECT_EQ(RtcSendAudio(s.get(), opus, sizeof(opus), 0), -2);
  s->audioReadIndex.store(1);
  EXPECT_EQ(RtcSendAudio(s.get(), opus, sizeof(opus), 0), 0);
  s->connected.store(0);
}

TEST(RtcSession, FailureIsNotifiedOnceAndNothingRunsOnceClosing) {
  struct Counts {
    std::atomic<int> failed{0}, keyframes{0};
  } counts;
  RtcSessionConfig config{};
  config.userData = &counts;
  config.onFailed = [](void* c) { static_cast<Counts*>(c)->failed++; };
  config.onKeyframeRequest = [](void* c) { static_cast<Counts*>(c)->keyframes++; };
  SessionPtr s = Create(0, config);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { RtcMarkFailed(s.get()); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counts.failed.load(), 1);
  EXPECT_EQ(s->failed.load(), 1);
  EXPECT_EQ(s->connected.load(), 0);
  s->closing.store(1);
  RtcRequestKeyframe(s.get());
  EXPECT_EQ(counts.keyframes.load(), 0);
}

// A scripted browser on loopback: its checks, the session's answers and the datagram filter.
class LoopPeer {
 public:
  LoopPeer() {
    sockaddr_in a{};
    socket_ = brindle::test::OpenLoopbackUdp(&a, true);
    port_ = ntohs(a.sin_port);
  }
  ~LoopPeer() { closesocket(socket_); }
  std::uint16_t port() const { return port_; }

  void SendTo(std::uint16_t port, const std::uint8_t* data, std::size_t length) {
    SendToLoopback(socket_, port, data, length);
  }
  // A Binding request as the browser sends it, keyed with the session's password.
  void SendCheck(RtcSession* s, std::uint8_t id) {
    std::uint8_t transaction[kStunTransactionIdBytes] = {id, 2, 3};
    std::uint8_t request[640];
    const int n = StunBuildBindingRequest(s->ice.localUfrag, "Xy12", s->ice.localPwd, 1, transaction, request,
                                          sizeof(request));
    ASSERT_GT(n, 0);
    SendTo(s->localPort, request, static_cast<std::size_t>(n));
  }
  // The session's own Binding requests that arrive within `ms`.
  int CountChecks(int ms) {
    int checks = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      std::uint8_t buffer[2048];
      const int n = recvfrom(socket_, reinterpret_cast<char*>(buffer), sizeof(buffer), 0, nullptr, nullptr);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (ClassifyDatagram(buffer, static_cast<std::size_t>(n)) == kDatagramStun && buffer[0] == 0 && buffer[1] == 1)
        ++checks;
    }
    return checks;
  }
  // Waits for a datagram of `kind`; its bytes or empty.
  std::vector<std::uint8_t> Await(int kind, int timeoutMs = 3000) {
    std::vector<std::uint8_t> found;
    WaitFor(
        [&] {
          std::uint8_t buffer[2048];
          const int n = recvfrom(socket_, reinterpret_cast<char*>(buffer), sizeof(buffer), 0, nullptr, nullptr);
          if (n > 0 && ClassifyDatagram(buffer, static_cast<std::size_t>(n)) == kind) found.assign(buffer, buffer + n);
          return !found.empty();
        },
        timeoutMs);
    return found;
  }

 private:
  SOCKET socket_;
  std::uint16_t port_ = 0;
};

// The usual offer with the peer as its one candidate: RtcHandleOffer's result.
int OfferWithPeer(RtcSession* s, const LoopPeer& peer) {
  char answer[16384];
  return RtcHandleOffer(s, OfferWithCandidates({Candidate("127.0.0.1", peer.port())}).c_str(), kHost, 1, answer,
                        sizeof(answer));
}

TEST(RtcNetworkLoop, AnswersChecksSkipsOversizedDatagramsAndSelectsThePair) {
  SessionPtr s = Create(0);
  LoopPeer peer;
  ASSERT_EQ(OfferWithPeer(s.get(), peer), 0);
  // The loop's own checks go to the offered candidate.
  EXPECT_FALSE(peer.Await(kDatagramStun).empty());
  std::vector<std::uint8_t> big(3000, 0x00);
  peer.SendTo(s->localPort, big.data(), big.size());
  peer.SendCheck(s.get(), 9);
  std::vector<std::uint8_t> response;
  ASSERT_TRUE(WaitFor([&] {
    std::vector<std::uint8_t> d = peer.Await(kDatagramStun, 100);
    // A success response (0x0101) echoing our transaction id.
    if (d.size() >= 20 && d[0] == 0x01 && d[1] == 0x01 && d[8] == 9) response = d;
    return !response.empty();
  }));
  EXPECT_TRUE(WaitFor([&] { return s->ice.iceConnected.load() == 1; }));
  RtcStats stats;
  RtcGetStats(s.get(), &stats);
  EXPECT_EQ(stats.iceConnected, 1);
  EXPECT_EQ(stats.connected, 0);
}

// Under a flood of forged checks, each costing an HMAC, the loop still runs its timers: its own
// checks keep going out every 50 ms.
TEST(RtcNetworkLoop, ChecksKeepTheirTimesUnderAFlood) {
  SessionPtr s = Create(0);
  LoopPeer peer;
  ASSERT_EQ(OfferWithPeer(s.get(), peer), 0);
  ASSERT_FALSE(peer.Await(kDatagramStun).empty());
  std::vector<std::uint8_t> forged = ForgedCheck(s.get(), 1476);
  ASSERT_EQ(forged.size(), 1476u);
  DatagramFlood flood(s->localPort, forged, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the socket's buffer fills
  const int checks = peer.CountChecks(1000);
  flood.Stop();
  EXPECT_GT(flood.sent(), 50000u);
  EXPECT_GE(checks, 10);  // 20 in a second when nothing else runs
  EXPECT_EQ(s->ice.iceConnected.load(), 0);
}

TEST(RtcNetworkLoop, TailnetOnlyDropsOtherSourcesBeforeClassification) {
  char answer[16384];
  SessionPtr s = Create(1);
  LoopPeer peer;
  ASSERT_EQ(RtcHandleOffer(s.get(), StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), 0);
  peer.SendCheck(s.get(), 4);
  EXPECT_TRUE(peer.Await(kDatagramStun, 300).empty());
  EXPECT_EQ(s->ice.iceConnected.load(), 0);
  RtcSetTailnetOnly(s.get(), 0);
  peer.SendCheck(s.get(), 5);
  EXPECT_FALSE(peer.Await(kDatagramStun).empty());
  EXPECT_TRUE(WaitFor([&] { return s->ice.iceConnected.load() == 1; }));
}

TEST(RtcNetworkLoop, CloseFromTheNetworkThreadFreesOnExit) {
  struct State {
    RtcSession* session = nullptr;
    std::atomic<int> calls{0};
  } state;
  RtcSessionConfig config{};
  config.userData = &state;
  config.onTargetBitrate = [](void* p, std::uint32_t) {
    auto* st = static_cast<State*>(p);
    if (st->calls++ == 0) RtcSessionClose(st->session);
  };
  RtcSession* s = RtcSessionCreate(&config);
  ASSERT_NE(s, nullptr);
  state.session = s;
  char answer[16384];
  ASSERT_EQ(RtcHandleOffer(s, StandardOffer().c_str(), kHost, 1, answer, sizeof(answer)), 0);
  // The bounds change on the network thread, which reports the new target from its loop.
  RtcResetBitrate(s, 400000);
  EXPECT_TRUE(WaitFor([&] { return state.calls.load() >= 1; }));
  // Freed by the thread on its way out (ASan reports a use after free or a leak otherwise).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(state.calls.load(), 1);
}
