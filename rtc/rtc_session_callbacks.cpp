// The session's small shared helpers: waking the network thread, the throttled keyframe request,
// the target notification and the datagram send to the selected pair.
#include "platform/ws2_32/winsock2.h"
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
  if (!session->selectedPair.set || session->udpSocket == INVALID_SOCKET) return -1;
  int sent = sendto(session->udpSocket, reinterpret_cast<const char*>(data), length, 0,
                    reinterpret_cast<const sockaddr*>(&session->selectedPair.address), session->selectedPair.length);
  return sent == SOCKET_ERROR ? WSAGetLastError() : 0;
}
