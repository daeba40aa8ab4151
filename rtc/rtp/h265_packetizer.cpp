/*
 * Turns one H.265 access unit into RTP payloads, reusing the H.264 walk: PacketizeNalUnits does
 * the iteration, the marker and the choice of packet form, and calls back PacketizeH265Fu for
 * units above the budget. What differs is the 2-byte NAL header, which both the aggregation packet
 * and the fragments rebuild. On a keyframe with all three parameter sets present, PacketizeH265Ap
 * sends them first under the same timestamp and without a marker.
 */
#include "rtc/rtp/h265_packetizer.h"

#include <algorithm>

#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/nal_unit.h"

namespace {

constexpr std::uint8_t kForbiddenBit = 0x80;
constexpr std::uint8_t kLayerIdHighBit = 0x01;
constexpr std::uint8_t kAggregationPacket = 48;
constexpr std::uint8_t kFragmentationUnit = 49;

// The type sits in bits 1 to 6 of the first header byte: 0x26 gives 19.
std::uint8_t NalType(const std::uint8_t* unit) { return (unit[0] >> 1) & 0x3F; }

}  // namespace

int PacketizeH265Ap(RtpStream* stream, const std::uint8_t* vps, std::size_t vpsLength, const std::uint8_t* sps,
                    std::size_t spsLength, const std::uint8_t* pps, std::size_t ppsLength, std::uint32_t timestamp,
                    FramePacketSink* sink) {
  std::size_t budget = static_cast<std::size_t>(RtpPayloadBudget(stream));
  const std::pair<const std::uint8_t*, std::size_t> units[] = {{vps, vpsLength}, {sps, spsLength}, {pps, ppsLength}};
  // The 8 is the 2-byte payload header plus three 2-byte sizes. Sets shorter than 2 bytes take the
  // single-packet path because the aggregation below reads unit[1] of each.
  if (vpsLength + spsLength + ppsLength + 8 > budget || vpsLength < 2 || spsLength < 2 || ppsLength < 2) {
    for (auto [unit, length] : units) {
      if (PacketizeSingleNal(stream, unit, length, false, timestamp, sink) < 0) return -1;
    }
    return 3;
  }
  // RFC 7798 section 4.4.2: F is the OR of the units' F bits, the TID the lowest of theirs.
  std::uint8_t payload[kMaxRtpPacketBytes];
  // Starts at the largest 3-bit value so that the first unit's TID replaces it or equals it.
  std::uint8_t tid = 7;
  std::uint8_t forbidden = 0;
  for (auto [unit, length] : units) {
    forbidden |= unit[0] & kForbiddenBit;
    tid = std::min<std::uint8_t>(tid, unit[1] & 0x07);
  }
  std::size_t n = 0;
  payload[n++] = static_cast<std::uint8_t>(forbidden | (kAggregationPacket << 1));
  // H.265 forbids a TID field of 0, so 1 is written instead. The layer id bits of this header stay
  // 0.
  payload[n++] = tid == 0 ? 1 : tid;
  for (auto [unit, length] : units) n = AppendSizedUnit(payload, n, unit, length);
  return EmitRtpPacket(stream, sink, false, timestamp, nullptr, 0, payload, n);
}

// For a unit starting 0x26 0x01 the prefix becomes 0x62 0x01 (type 49 shifted left by one) and 19.
// Size must be at least 2, or size - 2 would wrap; PacketizeH265 ensures this by sending such
// short units whole.
int PacketizeH265Fu(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker,
                    std::uint32_t timestamp, FramePacketSink* sink) {
  // RFC 7798 section 4.4.3: the unit's 2-byte header is replaced by a payload header of type 49
  // and a 1-byte FU header with S, E and the unit's type.
  std::uint8_t fu[3] = {
      static_cast<std::uint8_t>((unit[0] & (kForbiddenBit | kLayerIdHighBit)) | (kFragmentationUnit << 1)), unit[1],
      NalType(unit)};
  return EmitFragments(stream, sink, marker, timestamp, fu, 3, unit + 2, size - 2);
}

int PacketizeH265(RtpStream* stream, const std::uint8_t* data, std::size_t size, bool lengthPrefixed,
                  std::uint32_t timestamp, bool keyframe, const std::uint8_t* vps, std::size_t vpsLength,
                  const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps, std::size_t ppsLength,
                  FramePacketSink* sink) {
  NalCursor cursor = MakeNalCursor(data, size, lengthPrefixed);
  const std::uint8_t* unit;
  std::size_t unitSize;
  if (!NextNalUnit(&cursor, &unit, &unitSize)) return 0;
  int count = 0;
  if (keyframe && vps && vpsLength && sps && spsLength && pps && ppsLength) {
    count = PacketizeH265Ap(stream, vps, vpsLength, sps, spsLength, pps, ppsLength, timestamp, sink);
    if (count < 0) return -1;
  }
  // Units of 2 bytes or less have nothing to fragment after their header.
  int r = PacketizeNalUnits(stream, &cursor, unit, unitSize, timestamp, 2, PacketizeH265Fu, sink);
  return r < 0 ? -1 : count + r;
}
