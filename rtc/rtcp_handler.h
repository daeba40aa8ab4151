// The network thread's RTCP: the browser's compounds (RTT, NACK, PLI, FIR, congestion
// feedback) and the sender reports the host sends.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtcSession;

void HandleIncomingRtcp(RtcSession* session, const std::uint8_t* datagram, std::size_t length);
void HandleIncomingRtcpAt(RtcSession* session, const std::uint8_t* datagram, std::size_t length, std::int64_t nowUs,
                          std::int64_t unixTimeUs);

// The number of reports sent (0 to 2).
int SendSenderReports(RtcSession* session);
int SendSenderReportsAt(RtcSession* session, std::uint64_t nowMs, std::int64_t unixTimeUs);
