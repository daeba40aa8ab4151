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

#include "rtc/datagram_classifier.h"
#include "rtc/rtc_session.h"
#include "rtc/stun_message.h"
#include "tests/rtc/openssl_dtls_client.h"
#include "tests/rtc/loopback_send.h"
#include "tests/support/loopback_udp.h"
#include "tests/rtc/sdp_test_offers.h"

using namespace brindle::rtc_test;

namespace {

const char* const kHost[] = {"127.0.0.1"};
constexpr char kBrowserPwd[] = "abcdefghijklmnopqrstuvwx";

struct Events {
  std::atomic<int> connected{0};
  std::atomic<int> failed{0};
};

class BrowserIcePeer {
 public:
  BrowserIcePeer() {
    sockaddr_in a{};
    socket_ = brindle::test::OpenLoopbackUdp(&a, true);
    port_ = ntohs(a.sin_port);
  }
  ~BrowserIcePeer() { closesocket(socket_); }
  std::uint16_t port() const { return port_; }

  void Send(const RtcSession* s, const std::uint8_t* data, std::size_t length) {
    SendToLoopback(socket_, s->localPort, data, length);
  }
  void SendCheck(const RtcSession* s) {
    const std::uint8_t transaction[kStunTransactionIdBytes] = {7, 7, 7};
    std::uint8_t request[640];
    const int n = StunBuildBindingRequest(s->ice.localUfrag, "Xy12", s->ice.localPwd, 1, transaction, request,
                                          sizeof(request));
    if (n > 0) Send(s, request, static_cast<std::size_t>(n));
  }
  // Reads what the session sent for up to waitMs: DTLS goes to `dtls`, the session's own checks
  // are answered, RTP is counted.
  void Drain(const RtcSession* s, int waitMs, const std::function<void(const std::uint8_t*, std::size_t)>& dtls) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
      std::uint8_t buffer[2048];
      sockaddr_in from{};
      int fromLength = sizeof(from);
      const int n = recvfrom(socket_, reinterpret_cast<char*>(buffer), sizeof(buffer), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto length = static_cast<std::size_t>(n);
      switch (ClassifyDatagram(buffer, length)) {
        case kDatagramDtls:
          if (dtls) dtls(buffer, length);
          break;
        case kDatagramStun:
          if (buffer[0] == 0x00 && buffer[1] == 0x01) {
            std::uint8_t response[128];
            const int r = StunBuildBindingSuccess(buffer + 8, reinterpret_cast<sockaddr*>(&from), fromLength,
                                                  kBrowserPwd, 0, response, sizeof(response));
            if (r > 0) Send(s, response, static_cast<std::size_t>(r));
          }
          break;
        case kDatagramRtp:
          (buffer[1] & 0x7F) == 111 ? ++audioPackets : ++videoPackets;
          break;
        default:
          break;
      }
    } while (std::chrono::steady_clock::now() < end);
  }

  int videoPackets = 0;
  int audioPackets = 0;

 private:
  SOCKET socket_;
  std::uint16_t port_ = 0;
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
  std::string offer = ReplaceFirst(StandardOffer(), "a=fingerprint:sha-256 ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89",
                                   "a=fingerprint:sha-256 " + client.fingerprint());
  offer = ReplaceFirst(offer, "a=setup:actpass\r\n",
                       "a=setup:actpass\r\na=candidate:1 1 udp 2122260223 127.0.0.1 " + std::to_string(peer.port()) +
                           " typ host\r\n");
  char answer[16384];
  ASSERT_EQ(RtcHandleOffer(s, offer.c_str(), kHost, 1, answer, sizeof(answer)), 0);

  peer.SendCheck(s);
  for (int i = 0; i < 200 && !s->ice.iceConnected.load(); ++i) peer.Drain(s, 10, nullptr);
  ASSERT_EQ(s->ice.iceConnected.load(), 1);

  // Every datagram of s_client goes to the session; whatever the session answers within a
  // moment goes back to s_client through the client's own socket.
  ASSERT_TRUE(client.Start());
  auto back = [&](const std::uint8_t* data, std::size_t length) { OpensslDtlsClient::Transmit(&client, data, length); };
  client.Pump(
      nullptr, 15000, [&](int result) { return result == 1; },
      [&](const std::uint8_t* data, std::size_t length) {
        peer.Send(s, data, length);
        peer.Drain(s, 60, back);
        return events.connected.load() ? 1 : 0;
      });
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
