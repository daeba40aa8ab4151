#include "tests/rtc/session_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ws2_32/send_fault_seam.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/srtp/srtp_session.h"
#include "tests/support/loopback_udp.h"

namespace {

// Large enough for every packet a test sends before it reads them.
SOCKET BoundLoopbackSocket(sockaddr_in* address) {
  SOCKET s = brindle::test::OpenLoopbackUdp(address, true);
  int buffer = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
  return s;
}

}  // namespace

SessionFixture::SessionFixture() : session_(std::make_unique<RtcSession>()) {
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  RtcSession* s = session_.get();
  s->config.userData = this;
  s->config.onKeyframeRequest = [](void* self) { static_cast<SessionFixture*>(self)->keyframeRequests_++; };
  s->config.onTargetBitrate = [](void* self, std::uint32_t bps) {
    static_cast<SessionFixture*>(self)->targets_.push_back(bps);
  };
  s->udpSocket = BoundLoopbackSocket(nullptr);
  s->wakeSocket = INVALID_SOCKET;
  sockaddr_in peer;
  receiver_ = BoundLoopbackSocket(&peer);
  std::memcpy(&s->ice.selected.address, &peer, sizeof(peer));
  s->ice.selected.length = sizeof(peer);
  s->ice.selectedSet = 1;
  s->videoSsrc = 0x10203040;
  s->rtxSsrc = 0x50607080;
  s->audioSsrc = 0x0A0B0C0D;
  s->offer.rtxPayloadType = 97;
  RtpStreamInit(&s->videoStream, s->videoSsrc, 96, 1180);
  RtpSetPlayoutDelayExtId(&s->videoStream, 4);
  RtpSetTransportCcExtId(&s->videoStream, 3);
  RtpStreamInit(&s->audioStream, s->audioSsrc, 111, 1200);
  VideoQueueInit(&s->videoQueue);
  BweInit(&s->bwe, 300000, 25000000);
  s->rtxSequenceNumber = 1;
  s->transportSequenceNumber = 1;
  for (int i = 0; i < kSrtpMasterKeySaltBytes; ++i) {
    keys_.localMasterKeySalt[i] = static_cast<std::uint8_t>(i + 1);
    keys_.remoteMasterKeySalt[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  keys_.profile = kSrtpProfileAes128CmSha1_80;
  keys_.localMasterKeySaltLength = keys_.remoteMasterKeySaltLength = kSrtpMasterKeySaltBytes;
  s->srtp.store(SrtpSessionCreate(&keys_), std::memory_order_release);
  s->connected.store(1, std::memory_order_release);
}

SessionFixture::~SessionFixture() {
  ws2_32_seam::ClearSendFaults();
  SrtpSessionFree(session_->srtp.exchange(nullptr));
  closesocket(session_->udpSocket);
  closesocket(receiver_);
  WSACleanup();
}

void SessionFixture::QueueFrame(int packets, std::uint64_t enqueueMs, std::uint32_t ts, int payloadBytes) {
  std::vector<std::uint8_t> au;
  for (int i = 0; i < packets; ++i) {
    au.insert(au.end(), {0, 0, 0, 1, 0x41});
    au.insert(au.end(), static_cast<std::size_t>(payloadBytes - 1), static_cast<std::uint8_t>(i + 1));
  }
  FramePacketSink sink = MakeFramePacketSink(&session_->videoQueue, nullptr, &session_->videoStream, enqueueMs);
  ASSERT_EQ(PacketizeH264(&session_->videoStream, au.data(), au.size(), false, ts, false, nullptr, 0, nullptr, 0,
                          &sink),
            packets);
}

std::vector<std::vector<std::uint8_t>> SessionFixture::Received() {
  std::vector<std::vector<std::uint8_t>> out;
  for (;;) {
    char buffer[2048];
    int n = recvfrom(receiver_, buffer, sizeof(buffer), 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.emplace_back(buffer, buffer + n);
  }
}
