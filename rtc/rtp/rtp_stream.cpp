/*
 * Holds the state of one outgoing RTP stream and writes its packet headers. The two extension ids
 * decide the header's length, the payload budget and the place of the transport-wide number, so
 * these functions must all see the same ids for one packet. RtpStreamInit turns both extensions
 * off, hence the id setters come after it. The playout delay is atomic: RtpSetPlayoutDelayHint may
 * change it while WriteRtpHeader reads it.
 */
#include "rtc/rtp/rtp_stream.h"

#include "rtc/byte_order.h"

namespace {

constexpr std::uint8_t kPlayoutDelayLength = 3;  // RFC 8285 one-byte form: length - 1 in the low nibble
constexpr std::uint8_t kTransportCcLength = 2;

// In the one-byte form id 0 is padding and 15 is reserved. The setters turn other values into 0,
// which is off.
bool ValidExtId(int id) { return id >= 1 && id <= 14; }

}  // namespace

void RtpStreamInit(RtpStream* stream, std::uint32_t ssrc, std::uint8_t payloadType, std::uint16_t budget) {
  stream->ssrc = ssrc;
  stream->nextSequenceNumber = 1;
  stream->payloadType = payloadType;
  stream->playoutDelayExtId = 0;
  stream->transportCcExtId = 0;
  // Budgets of 256 or less, 0 included, select the video default of 1180.
  stream->packetBudget = budget <= 256 ? kVideoPacketBudgetBytes : budget;
  stream->playoutDelay.store(0, std::memory_order_release);
  stream->packetsSent = 0;
  stream->octetsSent = 0;
  stream->lastRtpTimestamp = 0;
  stream->lastFrameMs = 0;
}

void RtpSetPlayoutDelayExtId(RtpStream* stream, int id) {
  stream->playoutDelayExtId = ValidExtId(id) ? static_cast<std::uint8_t>(id) : 0;
}

void RtpSetTransportCcExtId(RtpStream* stream, int id) {
  stream->transportCcExtId = ValidExtId(id) ? static_cast<std::uint8_t>(id) : 0;
}

void RtpSetPlayoutDelayHint(RtpStream* stream, double rttMs) {
  // Written as a negation so that NaN is rejected along with 0 and negative values; the last hint
  // stays.
  if (!(rttMs > 0)) return;
  std::uint32_t value;
  if (rttMs < 3) {
    value = 0;  // same machine or LAN: render at once
  } else if (rttMs < 15) {
    value = 2;  // 20 ms
  } else if (rttMs < 20) {
    return;  // hysteresis band between the two
  } else {
    value = 10;  // 100 ms
  }
  stream->playoutDelay.store(value, std::memory_order_release);
}

int RtpExtensionBlockSize(const RtpStream* stream) {
  int on = (stream->playoutDelayExtId ? 1 : 0) + (stream->transportCcExtId ? 1 : 0);
  // 4 bytes of block header, then 4 for each extension: playout delay fills 1 + 3, while the
  // transport-wide number takes 1 + 2 and is padded. Both together make 12.
  return on ? 4 + 4 * on : 0;
}

int RtpHeaderSize(const RtpStream* stream) { return kRtpFixedHeaderBytes + RtpExtensionBlockSize(stream); }

int RtpTransportSeqOffset(const RtpStream* stream) {
  if (!stream->transportCcExtId) return 0;
  // 12 fixed bytes, 4 of block header and 1 id byte give 17; a playout delay element in front adds
  // 4. This must match the order in which WriteRtpHeader writes them.
  return stream->playoutDelayExtId ? 21 : 17;
}

int RtpPayloadBudget(const RtpStream* stream) {
  // With both extensions on, 1180 leaves 1168 bytes for the payload.
  int budget = stream->packetBudget - RtpExtensionBlockSize(stream);
  return budget <= 16 ? stream->packetBudget : budget;
}

int WriteRtpHeader(const RtpStream* stream, std::uint8_t* out, bool marker, std::uint16_t sequenceNumber,
                   std::uint32_t timestamp) {
  int block = RtpExtensionBlockSize(stream);
  out[0] = block ? 0x90 : 0x80;
  out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (stream->payloadType & 0x7F));
  WriteBe16(out + 2, sequenceNumber);
  WriteBe32(out + 4, timestamp);
  WriteBe32(out + 8, stream->ssrc);
  if (!block) return kRtpFixedHeaderBytes;

  std::uint8_t* p = out + kRtpFixedHeaderBytes;
  p[0] = 0xBE;
  p[1] = 0xDE;
  // The length field counts the 32-bit words after the block header, so two extensions give 2.
  WriteBe16(p + 2, static_cast<std::uint16_t>((block - 4) / 4));
  std::uint8_t* ext = p + 4;
  std::uint8_t* end = p + block;
  if (stream->playoutDelayExtId) {
    // 12-bit minimum delay 0, 12-bit maximum delay, in 10 ms units.
    std::uint32_t maxDelay = stream->playoutDelay.load(std::memory_order_acquire) & 0xFFF;
    *ext++ = static_cast<std::uint8_t>((stream->playoutDelayExtId << 4) | (kPlayoutDelayLength - 1));
    // The minimum of 0 fills the upper 12 bits, so the maximum alone is the 24-bit value: 10 is
    // written as 00 00 0A.
    WriteBe24(ext, maxDelay);
    ext += 3;
  }
  if (stream->transportCcExtId) {
    *ext++ = static_cast<std::uint8_t>((stream->transportCcExtId << 4) | (kTransportCcLength - 1));
    WriteBe16(ext, 0);
    ext += 2;
  }
  while (ext < end) *ext++ = 0;
  return kRtpFixedHeaderBytes + block;
}
