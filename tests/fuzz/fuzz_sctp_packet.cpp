// Packets of any shape, on an established association with a channel open, must be handled
// without reading or writing out of bounds. The checksum is fixed up so that the chunk walk is
// reached; the input is cut into packets at two-byte length prefixes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {

void SendPacket(SctpAssociation* a, uint32_t tag, const uint8_t* chunks, size_t length, uint64_t nowMs) {
  std::vector<uint8_t> packet(12 + length);
  SctpStore16(packet.data(), 5000);
  SctpStore16(packet.data() + 2, 5000);
  SctpStore32(packet.data() + 4, tag);
  if (length) std::memcpy(packet.data() + 12, chunks, length);
  uint32_t crc = SctpChecksum(packet.data(), static_cast<int32_t>(packet.size()));
  for (int i = 0; i < 4; ++i) packet[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  SctpHandlePacket(a, packet.data(), static_cast<int32_t>(packet.size()), nowMs);
}

// The association's own INIT ACK carries the cookie to echo.
struct CookieCatcher {
  uint8_t cookie[kSctpCookieBytes];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CookieCatcher catcher{};
  SctpAssociationConfig config{};
  config.userData = &catcher;
  config.output = [](void* self, const uint8_t* packet, int32_t length) {
    if (length >= 12 + 24 + static_cast<int32_t>(kSctpCookieBytes) && packet[12] == kChunkInitAck)
      std::memcpy(static_cast<CookieCatcher*>(self)->cookie, packet + 12 + 24, kSctpCookieBytes);
    return length;
  };
  SctpAssociation* a = SctpAssociationCreate(&config);
  if (!a) return 0;
  const uint8_t init[] = {kChunkInit, 0, 0, 20, 0x11, 0x22, 0x33, 0x44, 0, 1, 0, 0, 0, 16, 0, 16, 0, 0, 0, 100};
  SendPacket(a, 0, init, sizeof init, 1);
  uint8_t echo[4 + kSctpCookieBytes] = {kChunkCookieEcho, 0, 0, 4 + kSctpCookieBytes};
  std::memcpy(echo + 4, catcher.cookie, kSctpCookieBytes);
  SendPacket(a, a->localTag, echo, sizeof echo, 2);
  const uint8_t open[] = {kChunkData, 3, 0, 16 + 17, 0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 0, 50,
                          3, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 'i', 'n', 'p', 'u', 't'};
  SendPacket(a, a->localTag, open, sizeof open, 3);
  const uint8_t hello[] = {'h', 'i'};
  SctpSendMessage(a, hello, sizeof hello);

  uint64_t now = 10;
  for (size_t offset = 0; offset + 2 <= size;) {
    size_t length = static_cast<size_t>(data[offset] << 8 | data[offset + 1]) % 1500;
    offset += 2;
    if (length > size - offset) length = size - offset;
    SendPacket(a, a->localTag, data + offset, length, now);
    offset += length;
    now += 37;
    SctpOnTimer(a, now);
  }
  SctpAssociationFree(a);
  return 0;
}
