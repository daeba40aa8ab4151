// Datagrams from the network into a DTLS server context: ClientHello reassembly, the receive
// ring and mbedTLS's record and handshake parsing. The input is split into datagrams by a
// two-byte length before each.
#include "rtc/dtls/dtls_transport.h"

#include <cstddef>
#include <cstdint>

namespace {
int Discard(void*, const std::uint8_t*, std::size_t length) { return static_cast<int>(length); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DtlsContext* context = DtlsContextCreate();
  if (context == nullptr || DtlsSetup(context, 1, "AA:BB", Discard, nullptr) != 0) {
    DtlsContextFree(context);
    return 0;
  }
  RtcSrtpKeys keys;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    std::size_t length = static_cast<std::size_t>((data[pos] << 8) | data[pos + 1]);
    pos += 2;
    if (length > size - pos) length = size - pos;
    if (DtlsInput(context, data + pos, length, &keys) == 2) {
      std::uint8_t buffer[kDtlsReadBufferBytes];
      while (DtlsRead(context, buffer, sizeof(buffer)) > 0) {
      }
    }
    pos += length;
  }
  DtlsContextFree(context);
  return 0;
}
