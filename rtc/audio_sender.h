// Sends the Opus frames that RtcSendAudio queued, one RTP packet each (RFC 7587). Network thread.
#pragma once

#include <cstdint>

struct RtcSession;

void SendAudioPackets(RtcSession* session);
void SendAudioPacketsAt(RtcSession* session, std::uint64_t nowMs);
