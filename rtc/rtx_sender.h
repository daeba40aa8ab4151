// Retransmission of NACKed video packets on the RTX stream (RFC 4588), limited per NACK and by
// the pacing budget so that repairing loss cannot starve new video. Network thread only.
#pragma once

#include <cstdint>

struct RtcSession;

void RetransmitNacked(RtcSession* session, const std::uint16_t* sequenceNumbers, int count);
void RetransmitNackedAt(RtcSession* session, const std::uint16_t* sequenceNumbers, int count, std::int64_t nowUs);
