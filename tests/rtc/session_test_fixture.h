// A connected RtcSession on loopback for the send-path tests: its UDP socket sends to a receiver
// socket of the test, SRTP keyed with known keys, a fake clock passed to the ...At functions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtc/rtc_session.h"
#include "rtc/srtp/srtp_keys.h"

class SessionFixture {
 public:
  SessionFixture();
  ~SessionFixture();

  RtcSession* session() { return session_.get(); }
  // Packetises one H.264 access unit of `packets` single NAL units (the last with the marker)
  // enqueued at enqueueMs, with timestamp ts; each packet carries payloadBytes.
  void QueueFrame(int packets, std::uint64_t enqueueMs, std::uint32_t ts, int payloadBytes = 1000);
  // Every datagram that reached the receiver so far.
  std::vector<std::vector<std::uint8_t>> Received();
  int keyframeRequests() const { return keyframeRequests_; }
  std::vector<std::uint32_t> targets() const { return targets_; }
  const RtcSrtpKeys& keys() const { return keys_; }

 private:
  std::unique_ptr<RtcSession> session_;
  SOCKET receiver_ = INVALID_SOCKET;
  RtcSrtpKeys keys_{};
  int keyframeRequests_ = 0;
  std::vector<std::uint32_t> targets_;
};
