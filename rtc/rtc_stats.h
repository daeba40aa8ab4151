// The statistics snapshot of one session, as RtcGetStats writes it.
#pragma once

#include <cstdint>

struct RtcStats {
  std::int32_t connected;
  std::int32_t iceConnected;
  std::int32_t srtpReady;
  std::int64_t videoPackets;  // on the wire, retransmissions included
  std::int64_t videoBytes;
  std::int64_t framesSent;
  std::int64_t keyframesSent;
  std::int64_t pliReceived;
  std::int64_t firReceived;
  std::int64_t nackReceived;
  std::int64_t rtxPackets;
  std::int64_t rtxBytes;
  std::int64_t senderReportsSent;
  std::int64_t receiverReportsReceived;
  std::int64_t queueDrops;
  std::int64_t audioPackets;
  std::int64_t audioBytes;
  double rttMs;  // 0 = none yet
  std::uint32_t targetBitrate;
  std::uint32_t estimateBitrate;
  std::int32_t codec;  // 0 H.264, 1 H.265
  std::uint8_t h264PayloadType;
  std::uint8_t videoPayloadType;
  std::uint8_t rtxPayloadType;
  std::uint8_t transportCcId;
  std::uint8_t audioPayloadType;
  std::int32_t audioEnabled;
  std::int32_t audioStereo;
  std::int32_t sctpState;
  std::int32_t channelOpen;
  char profileLevelId[16];
  char hevcFmtp[128];
};
