// H.264 over RTP (RFC 6184, packetization-mode 1): single NAL unit packets, FU-A fragments and
// one STAP-A with the parameter sets ahead of a keyframe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/rtp/frame_packet_sink.h"
#include "rtc/rtp/nal_unit.h"

// The number of packets produced; 0 when the access unit holds no NAL unit; -1 on any failure
// (a full queue included).
int PacketizeH264(RtpStream* stream, const std::uint8_t* data, std::size_t size, bool lengthPrefixed,
                  std::uint32_t timestamp, bool keyframe, const std::uint8_t* sps, std::size_t spsLength,
                  const std::uint8_t* pps, std::size_t ppsLength, FramePacketSink* sink);

int PacketizeSingleNal(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker,
                       std::uint32_t timestamp, FramePacketSink* sink);
int PacketizeStapA(RtpStream* stream, const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps,
                   std::size_t ppsLength, std::uint32_t timestamp, FramePacketSink* sink);
int PacketizeFuA(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker, std::uint32_t timestamp,
                 FramePacketSink* sink);

// Fragments one NAL unit that does not fit a packet (FU-A, or the H.265 FU).
using NalFragmenter = int (*)(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker,
                              std::uint32_t timestamp, FramePacketSink* sink);
// Packs unit and the cursor's remaining units: single packets up to the payload budget (or
// alwaysSingleUpTo), fragments beyond; the marker on the last packet of the last unit.
int PacketizeNalUnits(RtpStream* stream, NalCursor* cursor, const std::uint8_t* unit, std::size_t unitSize,
                      std::uint32_t timestamp, std::size_t alwaysSingleUpTo, NalFragmenter fragment,
                      FramePacketSink* sink);
