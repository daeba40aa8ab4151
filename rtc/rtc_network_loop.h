// The session's network thread: every datagram in and out, every timer and every callback.
#pragma once

#include <cstdint>

#include "rtc/rtc_session.h"
#include "rtc/srtp/srtp_keys.h"

// Creates the thread under the session lock and records it: 0, or -6 when it cannot be created.
int RtcStartNetworkThread(RtcSession* session);
// The thread's body: runs until closing is set; frees the session on exit when free-on-exit is set.
void RtcNetworkLoop(RtcSession* session);
// One received datagram from `from`: the tailnet filter, then by its first byte to ICE, DTLS (from
// the selected pair only) or SRTCP (from the selected or backup pair only); RTP and the rest are
// dropped.
void RtcHandleDatagram(RtcSession* session, const std::uint8_t* data, int length, const SOCKADDR_STORAGE& from,
                       int fromLength);
// Keys the SRTP session from the DTLS export (the record is wiped either way), publishes it and
// reports the connection; a key failure fails the session.
void RtcInstallSrtpKeys(RtcSession* session, RtcSrtpKeys* keys);
// Feeds every decrypted DTLS record to SCTP; a read error fails the session.
void RtcPumpDtlsToSctp(RtcSession* session);
// One RTT sample for the estimator's fast start; a raised target is reported.
void RtcOnRttSample(RtcSession* session, double rttMs);
// Releases everything the session owns, then the block.
void RtcSessionFree(RtcSession* session);
