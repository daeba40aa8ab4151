/*
 * Splits one encoded H.264 access unit into RTP payloads and hands them on through EmitRtpPacket
 * or EmitFragments. PacketizeH264 finds the first NAL unit, sends the parameter sets ahead of it
 * on a keyframe, then lets PacketizeNalUnits walk the rest and choose between a single packet and
 * fragments. Everything shares one timestamp, and the marker is requested for the last unit alone.
 * A failure ends the walk with -1; packets emitted before it are not taken back here.
 */
#include "rtc/rtp/h264_packetizer.h"

#include <algorithm>

#include "rtc/rtp/nal_unit.h"

namespace {

constexpr std::uint8_t kNalNriMask = 0x60;
constexpr std::uint8_t kNalForbiddenAndNri = 0xE0;
constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kStapA = 24;
constexpr std::uint8_t kFuA = 28;

}  // namespace

int PacketizeSingleNal(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker,
                       std::uint32_t timestamp, FramePacketSink* sink) {
  return EmitRtpPacket(stream, sink, marker, timestamp, nullptr, 0, unit, size);
}

int PacketizeStapA(RtpStream* stream, const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps,
                   std::size_t ppsLength, std::uint32_t timestamp, FramePacketSink* sink) {
  std::size_t budget = static_cast<std::size_t>(RtpPayloadBudget(stream));
  // The 5 is the STAP-A header byte plus a 2-byte size for each of the two units, and 0xFFFF is
  // the most such a size can hold. With a budget of 1180 the sets may total 1175 bytes; beyond
  // that they go out as two packets.
  if (spsLength + ppsLength + 5 > budget || spsLength > 0xFFFF || ppsLength > 0xFFFF) {
    if (PacketizeSingleNal(stream, sps, spsLength, false, timestamp, sink) < 0) return -1;
    if (PacketizeSingleNal(stream, pps, ppsLength, false, timestamp, sink) < 0) return -1;
    return 2;
  }
  // RFC 6184 section 5.7.1: the STAP-A header carries the highest NRI of its units.
  std::uint8_t payload[kMaxRtpPacketBytes];
  std::size_t n = 0;
  payload[n++] = static_cast<std::uint8_t>(std::max(sps[0] & kNalNriMask, pps[0] & kNalNriMask) | kStapA);
  n = AppendSizedUnit(payload, n, sps, spsLength);
  n = AppendSizedUnit(payload, n, pps, ppsLength);
  return EmitRtpPacket(stream, sink, false, timestamp, nullptr, 0, payload, n);
}

// A first byte of 0x65 gives the indicator 0x7C (0x60 | 28) and the FU header 5. The unit is
// passed on from its second byte, so size must be at least 1.
int PacketizeFuA(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker, std::uint32_t timestamp,
                 FramePacketSink* sink) {
  // RFC 6184 section 5.8: the NAL header is not sent; the FU indicator keeps F and NRI, the FU
  // header the type, with S on the first fragment and E on the last.
  std::uint8_t fu[2] = {static_cast<std::uint8_t>((unit[0] & kNalForbiddenAndNri) | kFuA),
                        static_cast<std::uint8_t>(unit[0] & kNalTypeMask)};
  return EmitFragments(stream, sink, marker, timestamp, fu, 2, unit + 1, size - 1);
}

int PacketizeNalUnits(RtpStream* stream, NalCursor* cursor, const std::uint8_t* unit, std::size_t unitSize,
                      std::uint32_t timestamp, std::size_t alwaysSingleUpTo, NalFragmenter fragment,
                      FramePacketSink* sink) {
  std::size_t single = std::max(static_cast<std::size_t>(RtpPayloadBudget(stream)), alwaysSingleUpTo);
  int count = 0;
  for (;;) {
    const std::uint8_t* next;
    std::size_t nextSize;
    // Looks one unit ahead before sending the current one, because the marker has to be known when
    // the packet is written. next and nextSize are used only when a unit was found.
    bool last = !NextNalUnit(cursor, &next, &nextSize);
    int r = unitSize <= single ? PacketizeSingleNal(stream, unit, unitSize, last, timestamp, sink)
                               : fragment(stream, unit, unitSize, last, timestamp, sink);
    if (r < 0) return -1;
    count += r;
    if (last) return count;
    unit = next;
    unitSize = nextSize;
  }
}

int PacketizeH264(RtpStream* stream, const std::uint8_t* data, std::size_t size, bool lengthPrefixed,
                  std::uint32_t timestamp, bool keyframe, const std::uint8_t* sps, std::size_t spsLength,
                  const std::uint8_t* pps, std::size_t ppsLength, FramePacketSink* sink) {
  NalCursor cursor = MakeNalCursor(data, size, lengthPrefixed);
  const std::uint8_t* unit;
  std::size_t unitSize;
  // Tested before the parameter sets, so an access unit without NAL units sends nothing even on a
  // keyframe.
  if (!NextNalUnit(&cursor, &unit, &unitSize)) return 0;
  int count = 0;
  if (keyframe && sps && spsLength && pps && ppsLength) {
    count = PacketizeStapA(stream, sps, spsLength, pps, ppsLength, timestamp, sink);
    if (count < 0) return -1;
  }
  int r = PacketizeNalUnits(stream, &cursor, unit, unitSize, timestamp, 0, PacketizeFuA, sink);
  return r < 0 ? -1 : count + r;
}
