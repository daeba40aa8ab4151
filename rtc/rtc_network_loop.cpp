// The session's one network thread: polls the UDP and wake sockets, demultiplexes datagrams
// (RFC 7983), runs ICE, DTLS, SCTP, RTCP, audio and paced video, and all their timers.
#include "rtc/rtc_network_loop.h"


#include "rtc/audio_sender.h"
#include "rtc/crypto/crypto_backend.h"
#include "rtc/ice/datagram_classifier.h"
#include "rtc/dtls/dtls_transport.h"
#include "rtc/ice/ice_address.h"
#include "rtc/rtc_clock.h"
#include "rtc/rtcp_handler.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/srtp/srtp_session.h"
#include "rtc/video_pump.h"

namespace {

constexpr int kReceiveBufferBytes = 2048;
// Datagrams read per pass before the timers and the pacer run: under a flood, checks, consent,
// retransmissions and sender reports still keep their times.
constexpr int kDatagramsPerPass = 64;
constexpr int kWakeDrainBytes = 64;
constexpr int kIdlePollMs = 15;
constexpr int kNoBuffersPollMs = 2;
constexpr std::uint64_t kDtlsTimerIntervalMs = 25;
constexpr std::uint64_t kSenderReportIntervalMs = 500;

int PollTimeoutMs(const RtcSession* session) {
  switch (session->lastPumpResult) {
    case kPumpPacing: {
      const std::int64_t waitUs = session->pacer.waitUs;
      if (waitUs <= 0) return 1;
      const std::int64_t ms = (waitUs + 999) / 1000;
      return ms < 1 ? 1 : ms > kIdlePollMs ? kIdlePollMs : static_cast<int>(ms);
    }
    case kPumpNoBuffers:
      return kNoBuffersPollMs;
    default:
      return kIdlePollMs;
  }
}

void DrainWakeSocket(RtcSession* session) {
  char drain[kWakeDrainBytes];
  while (recv(session->wakeSocket, drain, sizeof(drain), 0) > 0) {
  }
}

void HandleDtlsResult(RtcSession* session, int result, RtcSrtpKeys* keys) {
  if (result == 1) {
    RtcInstallSrtpKeys(session, keys);
  } else if (result == 2) {
    RtcPumpDtlsToSctp(session);
  } else if (result < 0) {
    RtcMarkFailed(session);
  }
  SecureZero(keys, sizeof(*keys));
}

void ReceiveDatagrams(RtcSession* session) {
  std::uint8_t buffer[kReceiveBufferBytes];
  for (int received = 0; received < kDatagramsPerPass && !session->closing.load(std::memory_order_acquire);
       ++received) {
    SOCKADDR_STORAGE from{};
    int fromLength = sizeof(from);
    const int n = recvfrom(session->udpSocket, reinterpret_cast<char*>(buffer), sizeof(buffer), 0,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEMSGSIZE) continue;  // an oversized datagram is dropped
      return;
    }
    if (n == 0) return;
    RtcHandleDatagram(session, buffer, n, from, fromLength);
  }
}

void RunSctpTimers(RtcSession* session, std::uint64_t nowMs) {
  if (!session->sctp || !session->srtpReady.load(std::memory_order_acquire)) return;
  const int flushed = DtlsFlushPending(session->dtls);
  if (flushed < 0) {
    RtcMarkFailed(session);
    return;
  }
  if (flushed > 0 && DtlsHasQueuedInput(session->dtls)) RtcPumpDtlsToSctp(session);
  if (session->srtpReady.load(std::memory_order_acquire)) SctpOnTimer(session->sctp, nowMs);
}

void RunIceChecks(RtcSession* session, std::uint64_t nowMs) {
  if (session->lastIceChecksMs != 0 && nowMs - session->lastIceChecksMs < IceCheckIntervalMs(&session->ice)) return;
  session->lastIceChecksMs = nowMs;
  IceSendChecks(&session->ice, static_cast<std::uint64_t>(NowUs()));
}

void RunDtlsTimer(RtcSession* session, std::uint64_t nowMs) {
  if (!session->ice.iceConnected.load(std::memory_order_acquire) || !session->ice.selectedSet ||
      session->srtpReady.load(std::memory_order_acquire) || session->failed.load(std::memory_order_acquire)) {
    return;
  }
  if (session->lastDtlsTimerMs != 0 && nowMs - session->lastDtlsTimerMs < kDtlsTimerIntervalMs) return;
  session->lastDtlsTimerMs = nowMs;
  RtcSrtpKeys keys{};
  const int result = DtlsTimerStep(session->dtls, &keys);
  HandleDtlsResult(session, result, &keys);
}

void RunSenderReports(RtcSession* session, std::uint64_t nowMs) {
  if (session->senderReportSent && nowMs - session->lastSenderReportsMs < kSenderReportIntervalMs) return;
  if (SendSenderReports(session) > 0) {
    session->senderReportSent = 1;
    session->lastSenderReportsMs = nowMs;
  }
}

// One pass after the poll; false when the loop must end.
bool RunTimers(RtcSession* session) {
  if (session->closing.load(std::memory_order_acquire)) return false;
  const std::uint64_t nowMs = NowMs();
  if (session->connected.load(std::memory_order_acquire) && IceConsentExpired(&session->ice, nowMs)) {
    RtcMarkFailed(session);
    if (session->closing.load(std::memory_order_acquire)) return false;
  }
  SendAudioPackets(session);
  RunSctpTimers(session, nowMs);
  session->lastPumpResult = PumpVideoQueue(session);
  RunIceChecks(session, nowMs);
  RunDtlsTimer(session, nowMs);
  if (session->closing.load(std::memory_order_acquire)) return false;
  RunSenderReports(session, nowMs);
  return true;
}

}  // namespace

void RtcNetworkLoop(RtcSession* session) {
  // The creator holds the lock until the thread's handle is stored.
  { std::lock_guard<std::mutex> lock(session->sessionLock); }
  while (!session->closing.load(std::memory_order_acquire)) {
    WSAPOLLFD fds[2] = {};
    fds[0].fd = session->udpSocket;
    fds[0].events = static_cast<SHORT>(POLLIN | (session->lastPumpResult == kPumpWouldBlock ? POLLOUT : 0));
    fds[1].fd = session->wakeSocket;
    fds[1].events = POLLIN;
    const int ready = WSAPoll(fds, 2, PollTimeoutMs(session));
    if (ready == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) break;
    if (ready > 0) {
      if (fds[1].revents & POLLIN) DrainWakeSocket(session);
      if (fds[0].revents & (POLLIN | POLLERR)) ReceiveDatagrams(session);
    }
    if (!RunTimers(session)) break;
  }
  if (session->freeOnExit.load(std::memory_order_acquire)) RtcSessionFree(session);
}

void RtcHandleDatagram(RtcSession* session, const std::uint8_t* data, int length, const SOCKADDR_STORAGE& from,
                       int fromLength) {
  const auto* source = reinterpret_cast<const sockaddr*>(&from);
  if (session->ice.tailnetOnly.load(std::memory_order_acquire) && !IsTailnetAddress(source)) return;
  SOCKADDR_STORAGE peer{};
  int peerLength = 0;
  if (ToSocketFamily(session->dualStack != 0, source, fromLength, &peer, &peerLength) != 0) return;
  const auto size = static_cast<std::size_t>(length);
  switch (ClassifyDatagram(data, size)) {
    case kDatagramDtls: {
      if (session->failed.load(std::memory_order_acquire) ||
          !session->ice.iceConnected.load(std::memory_order_acquire) || !session->ice.selectedSet ||
          !PeerAddressEqual(&peer, &session->ice.selected.address)) {
        return;
      }
      RtcSrtpKeys keys{};
      HandleDtlsResult(session, DtlsInput(session->dtls, data, size, &keys), &keys);
      return;
    }
    case kDatagramRtcp:
      // Checked before SRTCP spends an HMAC on it.
      if (IceIsPairAddress(&session->ice, &peer)) HandleIncomingRtcp(session, data, size);
      return;
    case kDatagramStun:
      IceHandleStun(&session->ice, data, size, reinterpret_cast<const sockaddr*>(&peer), peerLength, NowMs(),
                    static_cast<std::uint64_t>(NowUs()));
      return;
    default:
      return;  // the host never receives RTP
  }
}

int RtcStartNetworkThread(RtcSession* session) {
  std::lock_guard<std::mutex> lock(session->sessionLock);
  try {
    session->thread = std::thread(RtcNetworkLoop, session);
  } catch (...) {
    return -6;  // std::system_error: no thread could be created
  }
  session->threadId = session->thread.get_id();
  session->threadStarted = 1;
  return 0;
}

void RtcInstallSrtpKeys(RtcSession* session, RtcSrtpKeys* keys) {
  SrtpSession* srtp = SrtpSessionCreate(keys);
  SecureZero(keys, sizeof(*keys));
  if (!srtp) {
    RtcMarkFailed(session);
    return;
  }
  const std::uint64_t nowMs = NowMs();
  if (session->ice.lastConsentMs == 0) session->ice.lastConsentMs = nowMs;
  session->srtp.store(srtp, std::memory_order_release);
  session->srtpReady.store(1, std::memory_order_release);
  session->connected.store(1, std::memory_order_release);
  if (session->sctp) SctpStart(session->sctp, nowMs);
  double rttMs;
  {
    std::lock_guard<std::mutex> lock(session->statsLock);
    rttMs = session->stats.rttMs;
  }
  RtcOnRttSample(session, rttMs);
  RtcInvokeCallback(session, session->config.onConnected);
}

void RtcPumpDtlsToSctp(RtcSession* session) {
  std::uint8_t record[kDtlsReadBufferBytes];
  for (;;) {
    const int n = DtlsRead(session->dtls, record, sizeof(record));
    if (n < 0) {
      RtcMarkFailed(session);
      return;
    }
    if (n == 0) return;
    if (session->sctp) SctpHandlePacket(session->sctp, record, n, NowMs());
  }
}

void RtcOnRttSample(RtcSession* session, double rttMs) {
  std::uint32_t target = 0;
  if (BweRttFastStart(&session->bwe, rttMs, NowUs(), &target) != 1) return;
  {
    std::lock_guard<std::mutex> lock(session->statsLock);
    session->stats.targetBitrate = target;
    session->stats.estimateBitrate = target;
  }
  RtcNotifyTargetBitrate(session, target);
}
