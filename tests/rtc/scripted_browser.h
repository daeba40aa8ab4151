// A scripted browser for the session's tests and benchmarks: it sends the browser's ICE check,
// answers the session's checks, relays DTLS between the session and openssl s_client, and counts
// the RTP and the sender reports it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "rtc/ice/datagram_classifier.h"
#include "rtc/rtc_session.h"
#include "rtc/ice/stun_message.h"
#include "tests/rtc/loopback_send.h"
#include "tests/rtc/openssl_dtls_client.h"
#include "tests/rtc/sdp_test_offers.h"
#include "tests/support/loopback_udp.h"

namespace brindle::rtc_test {

// The ICE password of the offers in sdp_test_offers.h.
inline constexpr char kBrowserPwd[] = "abcdefghijklmnopqrstuvwx";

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
        case kDatagramRtcp:
          if (buffer[1] == 200) ++senderReports;
          break;
        default:
          break;
      }
    } while (std::chrono::steady_clock::now() < end);
  }

  int videoPackets = 0;
  int audioPackets = 0;
  int senderReports = 0;

 private:
  SOCKET socket_;
  std::uint16_t port_ = 0;
};


// The usual offer with the DTLS client's fingerprint and the peer's one host candidate.
inline std::string OfferForPeer(const std::string& fingerprint, std::uint16_t port) {
  std::string offer = StandardOffer();
  const std::string line = "a=fingerprint:sha-256 ";
  const std::size_t at = offer.find(line);
  offer.replace(at + line.size(), offer.find('\r', at) - at - line.size(), fingerprint);
  return ReplaceFirst(offer, "a=setup:actpass\r\n",
                      "a=setup:actpass\r\na=candidate:1 1 udp 2122260223 127.0.0.1 " + std::to_string(port) +
                          " typ host\r\n");
}

// ICE check, then the DTLS handshake with s_client relayed through `peer`; true once connected.
inline bool ConnectThroughOpenssl(RtcSession* s, BrowserIcePeer& peer, OpensslDtlsClient& client,
                                  const std::atomic<int>& connected) {
  peer.SendCheck(s);
  for (int i = 0; i < 200 && !s->ice.iceConnected.load(); ++i) peer.Drain(s, 10, nullptr);
  if (!s->ice.iceConnected.load() || !client.Start()) return false;
  auto back = [&](const std::uint8_t* data, std::size_t length) { OpensslDtlsClient::Transmit(&client, data, length); };
  client.Pump(
      nullptr, 15000, [&](int result) { return result == 1; },
      [&](const std::uint8_t* data, std::size_t length) {
        peer.Send(s, data, length);
        peer.Drain(s, 60, back);
        return connected.load() ? 1 : 0;
      });
  return connected.load() != 0;
}

}  // namespace brindle::rtc_test
