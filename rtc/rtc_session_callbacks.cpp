// The session's small shared helpers: waking the network thread, the throttled keyframe request,
// the callbacks (none once closing), failure, and the datagram sends of DTLS and SCTP.
#include "platform/ws2_32/winsock2.h"
#include "rtc/dtls/dtls_transport.h"
#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"

namespace {

constexpr std::uint64_t kKeyframeRequestIntervalMs = 300;

}  // namespace

void RtcWakeNetworkLoop(RtcSession* session) {
  if (!session || session->wakeSocket == INVALID_SOCKET) return;
  const char one = 1;
  send(session->wakeSocket, &one, 1, 0);
}

void RtcRequestKeyframe(RtcSession* session) {
  if (!session || session->closing.load(std::memory_order_acquire) || !session->config.onKeyframeRequest) return;
  std::uint64_t now = NowMs();
  std::uint64_t stored = now ? now : 1;
  std::uint64_t last = session->lastKeyframeRequestMs.load(std::memory_order_acquire);
  for (;;) {
    if (last != 0 && (last > now || now - last < kKeyframeRequestIntervalMs)) return;
    if (session->lastKeyframeRequestMs.compare_exchange_weak(last, stored, std::memory_order_acq_rel)) break;
  }
  session->config.onKeyframeRequest(session->config.userData);
}

void RtcNotifyTargetBitrate(RtcSession* session, std::uint32_t bps) {
  if (!session || session->closing.load(std::memory_order_acquire) || !session->config.onTargetBitrate) return;
  session->config.onTargetBitrate(session->config.userData, bps);
}

int RtcSendToPeer(RtcSession* session, const std::uint8_t* data, int length) {
  if (!session->ice.selectedSet || session->udpSocket == INVALID_SOCKET) return -1;
  int sent = sendto(session->udpSocket, reinterpret_cast<const char*>(data), length, 0,
                    reinterpret_cast<const sockaddr*>(&session->ice.selected.address), session->ice.selected.length);
  return sent == SOCKET_ERROR ? WSAGetLastError() : 0;
}

void RtcInvokeCallback(RtcSession* session, void (*callback)(void* userData)) {
  if (!session || !callback || session->closing.load(std::memory_order_acquire)) return;
  callback(session->config.userData);
}

void RtcMarkFailed(RtcSession* session) {
  if (!session) return;
  session->connected.store(0, std::memory_order_release);
  session->srtpReady.store(0, std::memory_order_release);
  session->failed.store(1, std::memory_order_release);
  std::int32_t expected = 0;
  if (session->failureNotified.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    RtcInvokeCallback(session, session->config.onFailed);
  }
}

void RtcNotifyChannelOpen(void* userData, std::uint16_t /*streamId*/, const char* label) {
  auto* session = static_cast<RtcSession*>(userData);
  if (!session || session->closing.load(std::memory_order_acquire) || !session->config.onChannelOpen) return;
  session->config.onChannelOpen(session->config.userData, label ? label : "");
}

void RtcNotifyChannelMessage(void* userData, std::uint16_t /*streamId*/, std::uint32_t /*ppid*/,
                             const std::uint8_t* data, std::uint32_t length) {
  auto* session = static_cast<RtcSession*>(userData);
  if (!session || session->closing.load(std::memory_order_acquire) || !session->config.onChannelMessage) return;
  session->config.onChannelMessage(session->config.userData, data, length);
}

int RtcSctpOutput(void* userData, const std::uint8_t* packet, std::int32_t length) {
  auto* session = static_cast<RtcSession*>(userData);
  if (!session || !session->srtpReady.load(std::memory_order_acquire) || length <= 0) return -1;
  return DtlsWrite(session->dtls, packet, static_cast<std::size_t>(length));
}

int RtcDtlsSendDatagram(void* userData, const std::uint8_t* data, std::size_t length) {
  auto* session = static_cast<RtcSession*>(userData);
  if (!session || length > static_cast<std::size_t>(kDtlsMaxDatagramBytes)) return -1;
  return RtcSendToPeer(session, data, static_cast<int>(length)) == 0 ? static_cast<int>(length) : -1;
}
