// Two endpoints in one process: the session against `openssl s_client -dtls1_2 -use_srtp`,
// relayed through a scripted ICE peer whose check selects the pair, so that the whole path runs:
// STUN, the DTLS server handshake on the network thread, SRTP keys, then media on the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rtc/rtc_session.h"
#include "tests/rtc/datagram_flood.h"
#include "tests/rtc/scripted_browser.h"
#include "tests/rtc/sdp_test_offers.h"

using namespace brindle::rtc_test;

namespace {

const char* const kHost[] = {"127.0.0.1"};

struct Events {
  std::atomic<int> connected{0};
  std::atomic<int> failed{0};
};

}  // namespace

TEST(RtcSessionDtls, ConnectsThroughIceAndDtlsAndSendsMedia) {
  OpensslDtlsClient client;
  ASSERT_EQ(client.fingerprint().size(), 95u);
  Events events;
  RtcSessionConfig config{};
  config.userData = &events;
  config.onConnected = [](void* e) { static_cast<Events*>(e)->connected++; };
  config.onFailed = [](void* e) { static_cast<Events*>(e)->failed++; };
  RtcSession* s = RtcSessionCreate(&config);
  ASSERT_NE(s, nullptr);
  BrowserIcePeer peer;
  const std::string offer = OfferForPeer(client.fingerprint(), peer.port());
  char answer[16384];
  ASSERT_EQ(RtcHandleOffer(s, offer.c_str(), kHost, 1, answer, sizeof(answer)), 0);

  ASSERT_TRUE(ConnectThroughOpenssl(s, peer, client, events.connected));
  ASSERT_EQ(events.connected.load(), 1);
  EXPECT_EQ(events.failed.load(), 0);
  RtcStats stats;
  RtcGetStats(s, &stats);
  EXPECT_EQ(stats.connected, 1);
  EXPECT_EQ(stats.srtpReady, 1);
  EXPECT_EQ(stats.iceConnected, 1);

  // Media now leaves the socket, protected, to the selected pair.
  std::vector<std::uint8_t> au = {0, 0, 0, 1, 0x65};
  au.resize(5000, 0x11);
  RtcVideoFrame frame{};
  frame.data = au.data();
  frame.size = au.size();
  frame.keyframe = 1;
  frame.rtpTimestamp = 3000;
  EXPECT_GT(RtcSendVideoFrame(s, &frame), 0);
  const std::uint8_t opus[60] = {0xFC};
  EXPECT_EQ(RtcSendAudio(s, opus, sizeof(opus), 960), 0);
  for (int i = 0; i < 100 && (peer.videoPackets < 5 || peer.audioPackets < 1); ++i) peer.Drain(s, 10, nullptr);
  EXPECT_GE(peer.videoPackets, 5);
  EXPECT_EQ(peer.audioPackets, 1);
  RtcGetStats(s, &stats);
  EXPECT_EQ(stats.framesSent, 1);
  EXPECT_EQ(stats.keyframesSent, 1);
  EXPECT_GE(stats.videoPackets, 5);
  EXPECT_EQ(stats.audioPackets, 1);
  EXPECT_GT(stats.rttMs, 0);
  RtcSessionClose(s);
  client.Finish(100);
}

// A flood of forged checks, each costing an HMAC, does not hold up the sender reports of a
// connected session (every 500 ms).
TEST(RtcSessionDtls, SenderReportsKeepTheirTimesUnderAFlood) {
  OpensslDtlsClient client;
  Events events;
  RtcSessionConfig config{};
  config.userData = &events;
  config.onConnected = [](void* e) { static_cast<Events*>(e)->connected++; };
  RtcSession* s = RtcSessionCreate(&config);
  ASSERT_NE(s, nullptr);
  BrowserIcePeer peer;
  char answer[16384];
  ASSERT_EQ(RtcHandleOffer(s, OfferForPeer(client.fingerprint(), peer.port()).c_str(), kHost, 1, answer,
                           sizeof(answer)),
            0);
  ASSERT_TRUE(ConnectThroughOpenssl(s, peer, client, events.connected));
  std::vector<std::uint8_t> au = {0, 0, 0, 1, 0x65, 0x11, 0x22};
  RtcVideoFrame frame{};
  frame.data = au.data();
  frame.size = au.size();
  frame.keyframe = 1;
  EXPECT_GT(RtcSendVideoFrame(s, &frame), 0);
  peer.Drain(s, 100, nullptr);

  {
    DatagramFlood flood(s->localPort, ForgedCheck(s, 1476), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the socket's buffer fills
    peer.senderReports = 0;
    peer.Drain(s, 1500, nullptr);
  }
  EXPECT_GE(peer.senderReports, 2);  // 3 in 1.5 s when nothing else runs
  RtcStats stats;
  RtcGetStats(s, &stats);
  EXPECT_EQ(stats.connected, 1);
  RtcSessionClose(s);
  client.Finish(100);
}
