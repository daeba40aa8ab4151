// Packets from outside into SRTP: SRTCP unprotect of what the browser sends, and RTP protect of
// any bytes (its header parse must refuse what does not fit).
#include "rtc/srtp/srtp_session.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RtcSrtpKeys keys = [] {
    RtcSrtpKeys k{};
    k.profile = kSrtpProfileAes128CmSha1_80;
    for (int i = 0; i < 30; ++i) k.localMasterKeySalt[i] = k.remoteMasterKeySalt[i] = static_cast<std::uint8_t>(i);
    k.localMasterKeySaltLength = k.remoteMasterKeySaltLength = 30;
    return k;
  }();
  if (size > 2048) return 0;
  SrtpSession* session = SrtpSessionCreate(&keys);
  if (session == nullptr) return 0;
  std::uint8_t buffer[2048 + 16];
  std::memcpy(buffer, data, size);
  std::size_t length = size;
  SrtpUnprotectRtcp(session, buffer, &length);
  std::memcpy(buffer, data, size);
  length = size;
  SrtpProtectRtp(session, buffer, &length, sizeof(buffer));
  std::memcpy(buffer, data, size);
  length = size;
  SrtpProtectRtcp(session, buffer, &length, sizeof(buffer));
  SrtpSessionFree(session);
  return 0;
}
