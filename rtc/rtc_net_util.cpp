#include "rtc/rtc_net_util.h"

#include <cstdint>
#include <mutex>

#include "rtc/crypto/crypto_backend.h"

namespace {

constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kMaxRandomAlnum = 64;

}  // namespace

int RtcNetStartup() {
  static std::once_flag once;
  static int result = -1;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
  });
  return result;
}

int RandomAlnum(char* buffer, std::size_t length) {
  if (!buffer) return -1;
  std::uint8_t bytes[kMaxRandomAlnum];
  if (length > kMaxRandomAlnum || RandomBytes(bytes, length) != 0) {
    buffer[0] = '\0';
    return -1;
  }
  for (std::size_t i = 0; i < length; ++i) buffer[i] = kAlnum[bytes[i] % 62];
  buffer[length] = '\0';
  SecureZero(bytes, sizeof(bytes));
  return 0;
}

int SetSocketNonBlocking(SOCKET s) {
  ULONG on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0 ? 0 : -1;
}

int DisableUdpConnReset(SOCKET s) {
  BOOL report = FALSE;
  DWORD returned = 0;
  return WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr, nullptr) == 0 ? 0
                                                                                                               : -1;
}

int SetSocketOptionInt(SOCKET s, int level, int name, int value) {
  return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof(value)) == 0 ? 0 : -1;
}

bool IsVideoSendable(const RtcOfferInfo& offer) {
  if (!offer.hasVideo || offer.videoIndex < 0 || offer.videoIndex >= offer.mediaLineCount) return false;
  const std::int32_t direction = offer.mediaLines[offer.videoIndex].direction;
  return direction == kSdpSendRecv || direction == kSdpRecvOnly;
}
