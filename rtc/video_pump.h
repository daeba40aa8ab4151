// The network thread's video sender: drains the send queue at the pacing rate, numbers packets
// for transport-wide congestion control, keeps them for retransmission, protects them with SRTP
// and sends them to the selected pair; drops stale video and asks for a keyframe when the queue
// falls too far behind or the socket stays blocked.
#pragma once

#include <cstdint>

struct RtcSession;

enum VideoPumpResult : int {
  kPumpIdle = 0,        // idle or queue empty
  kPumpWouldBlock = 1,  // the socket would block
  kPumpNoBuffers = 2,   // the system has no buffers
  kPumpPacing = 3,      // waiting for pacing budget (pacer.waitUs)
};

int PumpVideoQueue(RtcSession* session);
int PumpVideoQueueAt(RtcSession* session, std::int64_t nowUs);
