// One outgoing RTP stream (RFC 3550) with the one-byte header extensions of RFC 8285:
// playout delay and the transport-wide sequence number (patched in at send time).
#pragma once

#include <atomic>
#include <cstdint>

constexpr std::uint16_t kVideoPacketBudgetBytes = 1180;
constexpr std::uint16_t kAudioPacketBudgetBytes = 1200;
constexpr int kRtpFixedHeaderBytes = 12;

struct RtpStream {
  std::uint32_t ssrc;
  std::uint16_t nextSequenceNumber;
  std::uint8_t payloadType;
  std::uint8_t playoutDelayExtId;  // 1..14, 0 = off
  std::uint8_t transportCcExtId;   // 1..14, 0 = off
  std::uint16_t packetBudget;      // payload and extensions, bytes
  std::atomic<std::uint32_t> playoutDelay;  // maximum playout delay, units of 10 ms
  std::uint32_t packetsSent;
  std::uint32_t octetsSent;  // payload bytes, for sender reports
  std::uint32_t lastRtpTimestamp;
  std::uint64_t lastFrameMs;
};

void RtpStreamInit(RtpStream* stream, std::uint32_t ssrc, std::uint8_t payloadType, std::uint16_t budget);
void RtpSetPlayoutDelayExtId(RtpStream* stream, int id);
void RtpSetTransportCcExtId(RtpStream* stream, int id);
// Fed with every RTT measured: short paths ask the browser for no jitter buffer at all.
void RtpSetPlayoutDelayHint(RtpStream* stream, double rttMs);

int RtpExtensionBlockSize(const RtpStream* stream);
int RtpHeaderSize(const RtpStream* stream);
// Offset of the 16-bit transport-wide sequence number in the packet; 0 = none.
int RtpTransportSeqOffset(const RtpStream* stream);
int RtpPayloadBudget(const RtpStream* stream);
// Writes the header with its extensions (transport-wide number 0); returns its length.
int WriteRtpHeader(const RtpStream* stream, std::uint8_t* out, bool marker, std::uint16_t sequenceNumber,
                   std::uint32_t timestamp);
