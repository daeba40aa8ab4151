// The session helpers the send path relies on: the throttled keyframe request and the wake-ups
// the packetiser sends to the network thread.
#include <gtest/gtest.h>

#include <cstring>

#include "rtc/rtp/frame_packet_sink.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtc_clock.h"
#include "tests/rtc/session_test_fixture.h"
#include "tests/support/loopback_udp.h"

TEST(RtcRequestKeyframeTest, AtMostOncePer300MsAndNeverWhileClosing) {
  SessionFixture f;
  RtcSession* s = f.session();
  RtcRequestKeyframe(s);
  RtcRequestKeyframe(s);
  EXPECT_EQ(f.keyframeRequests(), 1);
  s->lastKeyframeRequestMs = NowMs() - 301;
  RtcRequestKeyframe(s);
  EXPECT_EQ(f.keyframeRequests(), 2);
  s->lastKeyframeRequestMs = NowMs() + 5000;  // a time in the future never lets one through
  RtcRequestKeyframe(s);
  EXPECT_EQ(f.keyframeRequests(), 2);
  s->lastKeyframeRequestMs = 0;
  s->closing = 1;
  RtcRequestKeyframe(s);
  RtcNotifyTargetBitrate(s, 1000000);
  EXPECT_EQ(f.keyframeRequests(), 2);
  EXPECT_TRUE(f.targets().empty());
}

TEST(FramePacketSinkWake, FirstAndEvery32ndPacketWakeTheThread) {
  SessionFixture f;
  RtcSession* s = f.session();
  // A connected pair of loopback sockets stands in for the wake socket and the loop's end of it.
  sockaddr_in a;
  SOCKET loop = brindle::test::OpenLoopbackUdp(&a, true);
  s->wakeSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_EQ(connect(s->wakeSocket, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);

  std::vector<std::uint8_t> au;
  for (int i = 0; i < 100; ++i) au.insert(au.end(), {0, 0, 1, 0x41, 1, 2, 3});
  FramePacketSink sink = MakeFramePacketSink(&s->videoQueue, s, &s->videoStream, 0);
  ASSERT_EQ(PacketizeH264(&s->videoStream, au.data(), au.size(), false, 0, false, nullptr, 0, nullptr, 0, &sink), 100);
  int wakes = 0;
  char byte;
  while (recv(loop, &byte, 1, 0) == 1) {
    EXPECT_EQ(byte, 1);
    wakes++;
  }
  EXPECT_EQ(wakes, 4);  // packets 1, 33, 65 and 97
  closesocket(s->wakeSocket);
  closesocket(loop);
}
