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
#include <thread>

#include "platform/ws2_32/winsock2.h"
#include "rtc/bwe/bandwidth_estimator.h"
#include "rtc/ice/ice_agent.h"
#include "rtc/pacing.h"
#include "rtc/rtc_stats.h"
#include "rtc/rtp/rtcp.h"
#include "rtc/rtp/rtp_stream.h"
#include "rtc/rtp/rtx_history.h"
#include "rtc/sdp/sdp_offer.h"
#include "rtc/rtp/video_packet_queue.h"

struct DtlsContext;
struct SctpAssociation;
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
  RtcSessionConfig config;  // defaults applied
  SOCKET udpSocket;
  std::int32_t dualStack;  // the socket is IPv6 with IPv4-mapped addresses
  std::uint16_t localPort;  // host byte order
  SOCKET wakeSocket;
  // Local and remote credentials, the tailnet-only flag, the pending-check ring, the remote
  // candidates, the selected and backup pairs and the last consent.
  IceAgent ice;
  char preferredCodec[16];  // "" = none
  std::uint32_t videoSsrc;
  std::uint32_t rtxSsrc;
  std::uint32_t audioSsrc;
  std::int32_t answerVersion;  // the o= line's version, from 2
  RtcOfferInfo offer;
  std::int32_t negotiated;
  std::int32_t dtlsServer;  // always 1

  DtlsContext* dtls;
  SctpAssociation* sctp;
  std::atomic<std::int32_t> peerMaxMessageSize;
  std::atomic<SrtpSession*> srtp;  // published with a release store, taken out with an exchange

  RtpStream videoStream;
  RtpStream audioStream;
  std::mutex sessionLock;
  VideoPacketQueue videoQueue;

  std::mutex audioLock;
  RtcAudioSlot audioRing[kAudioRingSlots];
  std::atomic<std::uint32_t> audioWriteIndex;
  std::atomic<std::uint32_t> audioReadIndex;
  std::atomic<std::int32_t> videoSendable;
  std::atomic<std::int32_t> audioEnabled;
  std::atomic<std::uint8_t> audioPayloadType;  // 0 = audio off
  std::atomic<std::int32_t> audioStereo;

  // Network thread only.
  std::uint16_t rtxSequenceNumber;
  std::uint16_t transportSequenceNumber;
  PacerState pacer;
  double pacerRttMs;  // 0 = not yet measured
  VideoSendState videoSend;
  RtcpFirState fir;
  BandwidthEstimator bwe;
  RtxHistorySlot rtxHistory[kRtxHistorySlots];
  int lastPumpResult;  // VideoPumpResult of the last pass, chooses the next poll
  std::uint64_t lastIceChecksMs;
  std::uint64_t lastDtlsTimerMs;
  std::uint64_t lastSenderReportsMs;
  std::int32_t senderReportSent;

  std::atomic<std::uint32_t> minBitrate;
  std::atomic<std::uint32_t> maxBitrate;
  std::atomic<std::int32_t> bitrateReset;

  std::thread thread;
  std::thread::id threadId;
  std::int32_t threadStarted;  // under the session lock

  std::atomic<std::int32_t> closing;
  std::atomic<std::int32_t> freeOnExit;
  std::atomic<std::int32_t> connected;
  std::atomic<std::int32_t> srtpReady;
  std::atomic<std::int32_t> failed;
  std::atomic<std::int32_t> failureNotified;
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

// One encoded access unit lent to RtcSendVideoFrame for the duration of the call.
struct RtcVideoFrame {
  std::int32_t codec;  // 1 = H.265; anything else H.264
  const std::uint8_t* data;
  std::uint64_t size;
  std::int32_t lengthPrefixed;  // 0 Annex-B start codes; nonzero 4-byte big-endian lengths
  std::uint32_t rtpTimestamp;   // 90 kHz
  std::int32_t keyframe;
  const std::uint8_t* vps;
  std::uint64_t vpsLength;
  const std::uint8_t* sps;
  std::uint64_t spsLength;
  const std::uint8_t* pps;
  std::uint64_t ppsLength;
};

// The caller's interface. Every function takes the session first; a null session gives -1.
// Null for any failure; no thread runs until an offer was handled.
RtcSession* RtcSessionCreate(const RtcSessionConfig* config);
// At most 15 characters; null or "" clears it. The offer parser prefers this codec.
void RtcSetPreferredCodec(RtcSession* session, const char* name);
void RtcSetTailnetOnly(RtcSession* session, int on);
// Bounds back to 300 kbit/s .. maxBps (kept when 0); the network thread applies them.
void RtcResetBitrate(RtcSession* session, std::uint32_t maxBps);
// 0, or -1 arguments, -2 already negotiated, -3 unusable or "passive" offer, -4 SCTP or DTLS
// set-up, -5 answer does not fit, -6 thread not started.
int RtcHandleOffer(RtcSession* session, const char* offer, const char* const* hostAddresses,
                   std::size_t hostAddressCount, char* answer, std::size_t answerCapacity);
// A later offer on a negotiated session: 0, or -1, -2 not negotiated or closing, -3 unusable,
// -4 incompatible video, -5 answer does not fit. The session keeps its first negotiation on a
// failure.
int RtcRenegotiate(RtcSession* session, const char* offer, const char* const* hostAddresses,
                   std::size_t hostAddressCount, char* answer, std::size_t answerCapacity);
// Packets queued (> 0), 0 not sent, negative on an error (a full queue asks for a keyframe).
int RtcSendVideoFrame(RtcSession* session, const RtcVideoFrame* frame);
// 0 queued or dropped (not connected, audio off); -1 arguments; -2 64 frames already waiting.
int RtcSendAudio(RtcSession* session, const std::uint8_t* opus, std::size_t length, std::uint32_t rtpTimestamp);
// -1 no association, bad arguments or too long; -2 not connected; else SctpSendMessage's result.
int RtcSendData(RtcSession* session, const std::uint8_t* data, std::size_t length);
int RtcGetStats(RtcSession* session, RtcStats* out);
// Stops the thread and frees the session; from the network thread (a callback) the thread frees
// it when it leaves its loop. Null is ignored.
void RtcSessionClose(RtcSession* session);

// Callback helpers: nothing runs once closing is set.
void RtcInvokeCallback(RtcSession* session, void (*callback)(void* userData));
// connected and srtpReady cleared, failed set; onFailed only for the first caller.
void RtcMarkFailed(RtcSession* session);
void RtcNotifyChannelOpen(void* session, std::uint16_t streamId, const char* label);
void RtcNotifyChannelMessage(void* session, std::uint16_t streamId, std::uint32_t ppid, const std::uint8_t* data,
                             std::uint32_t length);
// SCTP's output: DtlsWrite once srtpReady, else -1.
int RtcSctpOutput(void* session, const std::uint8_t* packet, std::int32_t length);
// DTLS's output: bytes sent to the selected pair, -1 without a pair or socket or on failure.
int RtcDtlsSendDatagram(void* session, const std::uint8_t* data, std::size_t length);
// Replaces a zero or repeated SSRC so that video, RTX and audio are three distinct nonzero values.
void RtcApplySsrcFallbacks(std::uint32_t* video, std::uint32_t* rtx, std::uint32_t* audio);
