// The media transport's session block: one peer connection, one UDP port, one network thread.
// Every buffer of a session lives inside this one block, allocated zeroed at creation.
//
// Locks: the session lock guards the video packetiser and the video RtpStream (the producer of
// the video queue, and sender-report building); the audio lock the producer side of the audio
// ring; the stats lock the counters. No two are held at once. Everything else below the
// network-thread marker is touched by the network thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/ws2_32/winsock2.h"
#include "rtc/bandwidth_estimator.h"
#include "rtc/pacing.h"
#include "rtc/rtc_stats.h"
#include "rtc/rtcp.h"
#include "rtc/rtp_stream.h"
#include "rtc/rtx_history.h"
#include "rtc/sdp_offer.h"
#include "rtc/video_packet_queue.h"

struct SrtpSession;

struct RtcSessionConfig {
  void* userData;
  void (*onConnected)(void* userData);
  void (*onFailed)(void* userData);
  void (*onKeyframeRequest)(void* userData);
  void (*onTargetBitrate)(void* userData, std::uint32_t bps);
  void (*onChannelOpen)(void* userData, const char* label);
  void (*onChannelMessage)(void* userData, const std::uint8_t* data, std::size_t length);
  std::uint32_t maxBitrate;  // 0 means 25,000,000
  std::uint32_t minBitrate;  // 0 means 300,000
  std::uint16_t mtu;         // 0 means 1200
  std::int32_t tailnetOnly;
};

constexpr std::uint32_t kAudioRingSlots = 64;
constexpr std::uint32_t kMaxOpusFrameBytes = 480;

struct RtcAudioSlot {
  std::uint8_t payload[512];
  std::uint32_t length;
  std::uint32_t rtpTimestamp;  // 48 kHz
};

struct RtcSelectedPair {
  SOCKADDR_STORAGE address;
  int length;
  std::int32_t set;
};

// What the video pump keeps between passes.
struct VideoSendState {
  std::int32_t inFlight;  // the queue's oldest packet is protected and waits to be sent again
  std::int32_t frameInProgress;
  std::uint32_t frameTimestamp;
  std::uint16_t inFlightTransportSeq;
  std::int32_t inFlightHasTransportSeq;
  std::uint64_t wouldBlockSinceMs;  // 0 = not blocked
};

struct RtcSession {
  RtcSessionConfig config;
  SOCKET udpSocket;
  SOCKET wakeSocket;
  std::uint32_t videoSsrc;
  std::uint32_t rtxSsrc;
  std::uint32_t audioSsrc;
  RtcOfferInfo offer;
  RtcSelectedPair selectedPair;
  std::atomic<SrtpSession*> srtp;  // published with a release store

  RtpStream videoStream;
  RtpStream audioStream;
  std::mutex sessionLock;
  VideoPacketQueue videoQueue;

  std::mutex audioLock;
  RtcAudioSlot audioRing[kAudioRingSlots];
  std::atomic<std::uint32_t> audioWriteIndex;
  std::atomic<std::uint32_t> audioReadIndex;
  std::atomic<std::uint8_t> audioPayloadType;  // 0 = audio off

  // Network thread only.
  std::uint16_t rtxSequenceNumber;
  std::uint16_t transportSequenceNumber;
  PacerState pacer;
  double pacerRttMs;  // 0 = not yet measured
  VideoSendState videoSend;
  RtcpFirState fir;
  BandwidthEstimator bwe;
  RtxHistorySlot rtxHistory[kRtxHistorySlots];

  std::atomic<std::uint32_t> minBitrate;
  std::atomic<std::uint32_t> maxBitrate;
  std::atomic<std::int32_t> bitrateReset;

  std::atomic<std::int32_t> closing;
  std::atomic<std::int32_t> connected;
  std::atomic<std::uint64_t> lastKeyframeRequestMs;

  std::mutex statsLock;
  RtcStats stats;
};

// Sends one byte on the wake socket so that the network thread's poll returns at once; nothing
// without a session or with the wake socket closed.
void RtcWakeNetworkLoop(RtcSession* session);
// onKeyframeRequest, at most once per 300 ms and never while closing. Any thread.
void RtcRequestKeyframe(RtcSession* session);
// onTargetBitrate unless closing.
void RtcNotifyTargetBitrate(RtcSession* session, std::uint32_t bps);
// sendto the selected pair: 0 sent, else the Winsock error (-1 without a pair or socket).
int RtcSendToPeer(RtcSession* session, const std::uint8_t* data, int length);
