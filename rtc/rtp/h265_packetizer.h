// H.265 over RTP (RFC 7798): single NAL unit packets, fragmentation units and one aggregation
// packet with VPS, SPS and PPS ahead of a keyframe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/rtp/frame_packet_sink.h"

// As PacketizeH264: packets produced, 0 without NAL units, -1 on failure.
int PacketizeH265(RtpStream* stream, const std::uint8_t* data, std::size_t size, bool lengthPrefixed,
                  std::uint32_t timestamp, bool keyframe, const std::uint8_t* vps, std::size_t vpsLength,
                  const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps, std::size_t ppsLength,
                  FramePacketSink* sink);

int PacketizeH265Ap(RtpStream* stream, const std::uint8_t* vps, std::size_t vpsLength, const std::uint8_t* sps,
                    std::size_t spsLength, const std::uint8_t* pps, std::size_t ppsLength, std::uint32_t timestamp,
                    FramePacketSink* sink);
int PacketizeH265Fu(RtpStream* stream, const std::uint8_t* unit, std::size_t size, bool marker,
                    std::uint32_t timestamp, FramePacketSink* sink);
