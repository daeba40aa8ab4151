// Creation, configuration, statistics and closing of a session.
#include "rtc/rtc_session.h"

#include <cstring>
#include <new>

#include "rtc/crypto/crypto_backend.h"
#include "rtc/sctp/data_channel.h"
#include "rtc/dtls/dtls_transport.h"
#include "rtc/rtc_net_util.h"
#include "rtc/rtc_network_loop.h"
#include "rtc/rtp/rtp_stream.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/srtp/srtp_session.h"
#include "rtc/ice/stun_message.h"

namespace {

constexpr std::uint32_t kDefaultMaxBitrate = 25000000;
constexpr std::uint32_t kDefaultMinBitrate = 300000;
constexpr std::uint16_t kDefaultMtu = 1200;
constexpr int kSocketBufferBytes = 1 << 20;
constexpr std::int32_t kDefaultPeerMaxMessage = 65536;

int IceSend(void* userData, const std::uint8_t* data, std::size_t length, const sockaddr* to, int toLength) {
  auto* session = static_cast<RtcSession*>(userData);
  if (session->udpSocket == INVALID_SOCKET) return -1;
  return sendto(session->udpSocket, reinterpret_cast<const char*>(data), static_cast<int>(length), 0, to, toLength);
}

int IceSrtpReady(void* userData) {
  return static_cast<RtcSession*>(userData)->srtpReady.load(std::memory_order_acquire);
}

void IceConsentRevoked(void* userData) { RtcMarkFailed(static_cast<RtcSession*>(userData)); }

// The first check round trip seeds the session's RTT until receiver reports measure it.
void IceRttSample(void* userData, double rttMs) {
  auto* session = static_cast<RtcSession*>(userData);
  {
    std::lock_guard<std::mutex> lock(session->statsLock);
    if (session->stats.rttMs <= 0) {
      session->stats.rttMs = rttMs;
      session->pacerRttMs = rttMs;
    }
  }
  RtpSetPlayoutDelayHint(&session->videoStream, rttMs);
  if (session->connected.load(std::memory_order_acquire)) RtcOnRttSample(session, rttMs);
}

void IceResetRtt(void* userData) {
  auto* session = static_cast<RtcSession*>(userData);
  std::lock_guard<std::mutex> lock(session->statsLock);
  session->stats.rttMs = 0;
  session->pacerRttMs = 0;
}

// The UDP socket, dual-stack where IPv6 is available, else IPv4; non-blocking, 1 MiB buffers.
bool OpenUdpSocket(RtcSession* session) {
  SOCKET s = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    if (SetSocketOptionInt(s, IPPROTO_IPV6, IPV6_V6ONLY, 0) == 0 &&
        bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0) {
      session->dualStack = 1;
    } else {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  if (s == INVALID_SOCKET) {
    s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
      closesocket(s);
      return false;
    }
  }
  session->udpSocket = s;
  SOCKADDR_STORAGE local{};
  int length = sizeof(local);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  session->localPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                         : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (SetSocketNonBlocking(s) != 0 || DisableUdpConnReset(s) != 0) return false;
  SetSocketOptionInt(s, SOL_SOCKET, SO_SNDBUF, kSocketBufferBytes);
  SetSocketOptionInt(s, SOL_SOCKET, SO_RCVBUF, kSocketBufferBytes);
  return true;
}

// A loopback socket connected to itself: one byte sent on it ends the thread's poll at once.
bool OpenWakeSocket(RtcSession* session) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  session->wakeSocket = s;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(self);
  return bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof(self)) == 0 &&
         getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
         connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof(self)) == 0 && SetSocketNonBlocking(s) == 0 &&
         DisableUdpConnReset(s) == 0;
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool MakeCredentials(RtcSession* session) {
  char ufrag[9];
  char pwd[25];
  std::uint8_t random[20];
  if (RandomAlnum(ufrag, 8) != 0 || RandomAlnum(pwd, 24) != 0 || RandomBytes(random, sizeof(random)) != 0) {
    return false;
  }
  std::uint64_t tieBreaker = 0;
  std::memcpy(&tieBreaker, random, sizeof(tieBreaker));
  IceAgentHooks hooks{session, IceSend, IceSrtpReady, IceConsentRevoked, IceRttSample, IceResetRtt};
  IceAgentInit(&session->ice, hooks, session->dualStack != 0, ufrag, pwd, tieBreaker);
  session->ice.tailnetOnly.store(session->config.tailnetOnly ? 1 : 0, std::memory_order_release);
  SecureZero(pwd, sizeof(pwd));
  session->videoSsrc = ReadU32(random + 8);
  session->rtxSsrc = ReadU32(random + 12);
  session->audioSsrc = ReadU32(random + 16);
  return true;
}

}  // namespace

// Three distinct, nonzero SSRCs whatever the generator gave.
void RtcApplySsrcFallbacks(std::uint32_t* video, std::uint32_t* rtx, std::uint32_t* audio) {
  if (*video == 0) *video = 0x4252494E;
  if (*rtx == 0 || *rtx == *video) {
    *rtx = *video ^ 0xA5A55A5A;
    if (*rtx == 0) *rtx = 0x52545801;
  }
  if (*audio == 0 || *audio == *video || *audio == *rtx) {
    *audio = *video ^ 0x41554449;
    if (*audio == 0 || *audio == *rtx) *audio = 0x41554401;
  }
}

RtcSession* RtcSessionCreate(const RtcSessionConfig* config) {
  if (RtcNetStartup() != 0) return nullptr;
  auto* session = new (std::nothrow) RtcSession();
  if (!session) return nullptr;
  session->udpSocket = INVALID_SOCKET;
  session->wakeSocket = INVALID_SOCKET;
  if (config) session->config = *config;
  RtcSessionConfig& c = session->config;
  if (c.maxBitrate == 0) c.maxBitrate = kDefaultMaxBitrate;
  if (c.minBitrate == 0) c.minBitrate = kDefaultMinBitrate;
  if (c.mtu == 0) c.mtu = kDefaultMtu;

  VideoQueueInit(&session->videoQueue);
  session->peerMaxMessageSize.store(kDefaultPeerMaxMessage, std::memory_order_release);
  session->rtxSequenceNumber = 1;
  session->transportSequenceNumber = 1;
  session->answerVersion = 2;
  session->minBitrate.store(c.minBitrate, std::memory_order_release);
  session->maxBitrate.store(c.maxBitrate, std::memory_order_release);
  BweInit(&session->bwe, c.minBitrate, c.maxBitrate);

  session->dtls = DtlsContextCreate();
  if (!session->dtls || !OpenUdpSocket(session) || !OpenWakeSocket(session) || !MakeCredentials(session)) {
    RtcSessionFree(session);
    return nullptr;
  }
  RtcApplySsrcFallbacks(&session->videoSsrc, &session->rtxSsrc, &session->audioSsrc);
  return session;
}

void RtcSetPreferredCodec(RtcSession* session, const char* name) {
  if (!session) return;
  std::memset(session->preferredCodec, 0, sizeof(session->preferredCodec));
  if (name) std::strncpy(session->preferredCodec, name, sizeof(session->preferredCodec) - 1);
}

void RtcSetTailnetOnly(RtcSession* session, int on) {
  if (!session) return;
  session->config.tailnetOnly = on ? 1 : 0;
  session->ice.tailnetOnly.store(on ? 1 : 0, std::memory_order_release);
}

void RtcResetBitrate(RtcSession* session, std::uint32_t maxBps) {
  if (!session) return;
  session->minBitrate.store(kDefaultMinBitrate, std::memory_order_release);
  if (maxBps != 0) session->maxBitrate.store(maxBps, std::memory_order_release);
  session->bitrateReset.store(1, std::memory_order_release);
  RtcWakeNetworkLoop(session);
}

int RtcGetStats(RtcSession* session, RtcStats* out) {
  if (!session || !out) return -1;
  std::memset(out, 0, sizeof(*out));
  out->connected = session->connected.load(std::memory_order_acquire);
  out->iceConnected = session->ice.iceConnected.load(std::memory_order_acquire);
  out->srtpReady = session->srtpReady.load(std::memory_order_acquire);
  out->queueDrops = static_cast<std::int64_t>(session->videoQueue.drops.load(std::memory_order_acquire));
  out->audioPayloadType = session->audioPayloadType.load(std::memory_order_acquire);
  out->audioEnabled = session->audioEnabled.load(std::memory_order_acquire);
  out->audioStereo = session->audioStereo.load(std::memory_order_acquire);
  out->sctpState = SctpGetState(session->sctp);
  out->channelOpen = SctpIsChannelOpen(session->sctp);
  std::lock_guard<std::mutex> lock(session->statsLock);
  const RtcStats& s = session->stats;
  out->videoPackets = s.videoPackets;
  out->videoBytes = s.videoBytes;
  out->framesSent = s.framesSent;
  out->keyframesSent = s.keyframesSent;
  out->pliReceived = s.pliReceived;
  out->firReceived = s.firReceived;
  out->nackReceived = s.nackReceived;
  out->rtxPackets = s.rtxPackets;
  out->rtxBytes = s.rtxBytes;
  out->senderReportsSent = s.senderReportsSent;
  out->receiverReportsReceived = s.receiverReportsReceived;
  out->audioPackets = s.audioPackets;
  out->audioBytes = s.audioBytes;
  out->rttMs = s.rttMs;
  out->targetBitrate = s.targetBitrate;
  out->estimateBitrate = s.estimateBitrate;
  out->codec = s.codec;
  out->h264PayloadType = s.h264PayloadType;
  out->videoPayloadType = s.videoPayloadType;
  out->rtxPayloadType = s.rtxPayloadType;
  out->transportCcId = s.transportCcId;
  std::memcpy(out->profileLevelId, s.profileLevelId, sizeof(out->profileLevelId));
  std::memcpy(out->hevcFmtp, s.hevcFmtp, sizeof(out->hevcFmtp));
  return 0;
}

void RtcSessionFree(RtcSession* session) {
  if (!session) return;
  SrtpSessionFree(session->srtp.exchange(nullptr, std::memory_order_acq_rel));
  SctpAssociationFree(session->sctp);
  DtlsContextFree(session->dtls);
  if (session->udpSocket != INVALID_SOCKET) closesocket(session->udpSocket);
  if (session->wakeSocket != INVALID_SOCKET) closesocket(session->wakeSocket);
  SecureZero(session->ice.localPwd, sizeof(session->ice.localPwd));
  delete session;
}

void RtcSessionClose(RtcSession* session) {
  if (!session) return;
  session->closing.store(1, std::memory_order_release);
  RtcWakeNetworkLoop(session);
  bool started;
  {
    std::lock_guard<std::mutex> lock(session->sessionLock);
    started = session->threadStarted != 0;
  }
  if (started && std::this_thread::get_id() == session->threadId) {
    // Closed from a callback: the loop sees closing at its next check and frees the block.
    session->freeOnExit.store(1, std::memory_order_release);
    session->thread.detach();
    return;
  }
  if (started) session->thread.join();
  // A session whose thread never ran (no offer, or one that failed early) is freed here too.
  RtcSessionFree(session);
}
