/*
 * Collects the pieces of a split ClientHello and rebuilds them as one unfragmented DTLS record.
 * ReassembleClientHello walks the records of a datagram and the handshake messages in each, checks
 * their bounds and passes fragments to TakeFragment, which copies them into place, tracks the
 * bytes received and writes the headers once none is missing. Progress between datagrams is kept
 * in the caller's DtlsClientHelloBuffer.
 */
#include "rtc/dtls/dtls_client_hello.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::uint8_t kContentTypeHandshake = 22;
constexpr std::uint8_t kHandshakeClientHello = 1;

std::uint32_t Read16(const std::uint8_t* p) { return static_cast<std::uint32_t>((p[0] << 8) | p[1]); }
std::uint32_t Read24(const std::uint8_t* p) { return static_cast<std::uint32_t>((p[0] << 16) | (p[1] << 8) | p[2]); }
std::uint64_t Read48(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | p[i];
  return value;
}
void Write16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void Write24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  Write16(p + 1, v);
}
void Write48(std::uint8_t* p, std::uint64_t v) {
  for (int i = 5; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// body points into the datagram, so a Fragment is good only during the call. TakeFragment relies
// on bounds its caller has checked.
struct Fragment {
  std::uint32_t totalLength;
  std::uint16_t messageSequence;
  std::uint32_t offset;
  std::uint32_t length;
  const std::uint8_t* body;
};

// Takes one fragment; 2 when it completed the message, else 1.
int TakeFragment(DtlsClientHelloBuffer** slot, const Fragment& f, const std::uint8_t* recordHeader,
                 std::uint64_t recordSequence) {
  DtlsClientHelloBuffer* buffer = *slot;
  if (buffer == nullptr) {
    buffer = new (std::nothrow) DtlsClientHelloBuffer();
    // Without memory the fragment counts as dropped, and a retransmission by the client can try
    // again.
    if (buffer == nullptr) return 1;
    *slot = buffer;
  } else if (buffer->complete != 0 || buffer->messageSequence != f.messageSequence ||
             buffer->totalLength != f.totalLength) {
    // Clearing the bitmap and the count matters: old bits would pass for bytes of the new message.
    // One message is collected at a time.
    std::memset(buffer, 0, sizeof(*buffer));  // another message: start over
  }
  if (buffer->receivedBytes == 0) {
    buffer->messageSequence = f.messageSequence;
    buffer->totalLength = f.totalLength;
    buffer->lowestRecordSequence = recordSequence;
  }
  buffer->lowestRecordSequence = std::min(buffer->lowestRecordSequence, recordSequence);

  // The body goes straight to its final place behind room for both headers, so completion needs no
  // second copy.
  std::uint8_t* body = buffer->record + kDtlsRecordHeaderBytes + kDtlsHandshakeHeaderBytes;
  std::memcpy(body + f.offset, f.body, f.length);
  // Body byte 10 is bit 2 of received[1]. Repeated or overlapping bytes are counted once, so
  // receivedBytes reaches totalLength only when there is no gap.
  for (std::uint32_t i = f.offset; i < f.offset + f.length; ++i) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (i % 8));
    if ((buffer->received[i / 8] & bit) == 0) {
      buffer->received[i / 8] |= bit;
      ++buffer->receivedBytes;
    }
  }
  if (static_cast<std::uint32_t>(buffer->receivedBytes) != buffer->totalLength) return 1;

  // The rebuilt record: the current record's header with the earliest sequence number, holding
  // the whole message as a single fragment.
  std::uint8_t* header = buffer->record;
  // Content type, version and epoch stay as copied; the sequence number and length are overwritten
  // next. A 1,500-byte body gives a record length of 1,512 and 1,525 bytes in total.
  std::memcpy(header, recordHeader, kDtlsRecordHeaderBytes);
  Write48(header + 5, buffer->lowestRecordSequence);
  Write16(header + 11, buffer->totalLength + kDtlsHandshakeHeaderBytes);
  std::uint8_t* handshake = header + kDtlsRecordHeaderBytes;
  handshake[0] = kHandshakeClientHello;
  Write24(handshake + 1, buffer->totalLength);
  Write16(handshake + 4, buffer->messageSequence);
  Write24(handshake + 6, 0);
  Write24(handshake + 9, buffer->totalLength);
  buffer->recordLength = kDtlsRecordHeaderBytes + kDtlsHandshakeHeaderBytes + buffer->totalLength;
  buffer->complete = 1;
  return 2;
}

}  // namespace

int ReassembleClientHello(DtlsClientHelloBuffer** buffer, const std::uint8_t* datagram, std::size_t length) {
  int result = 0;
  std::size_t pos = 0;
  // RFC 6347 section 4.1: several records may share a datagram.
  while (pos + kDtlsRecordHeaderBytes <= length) {
    const std::uint8_t* header = datagram + pos;
    std::size_t recordLength = Read16(header + 11);
    // Epoch 0 means the record is not encrypted yet. The loop condition guarantees 13 header
    // bytes, so the subtraction can't wrap.
    if (header[0] != kContentTypeHandshake || Read16(header + 3) != 0 || recordLength < kDtlsHandshakeHeaderBytes ||
        recordLength > length - pos - kDtlsRecordHeaderBytes)
      break;
    std::uint64_t recordSequence = Read48(header + 5);
    const std::uint8_t* record = header + kDtlsRecordHeaderBytes;
    std::size_t hp = 0;
    while (hp + kDtlsHandshakeHeaderBytes <= recordLength) {
      const std::uint8_t* h = record + hp;
      Fragment f{Read24(h + 1), static_cast<std::uint16_t>(Read16(h + 4)), Read24(h + 6), Read24(h + 9),
                 h + kDtlsHandshakeHeaderBytes};
      // Anything but a fragmented ClientHello goes to mbedTLS as it came.
      if (h[0] != kHandshakeClientHello || (f.offset == 0 && f.length == f.totalLength)) return result;
      // The offset is compared with the total before being subtracted from it, so the unsigned
      // difference can't wrap. Together the tests keep offset + length within the 8,192-byte body
      // area.
      if (f.totalLength == 0 || f.totalLength > kMaxClientHelloBytes ||
          f.length > recordLength - hp - kDtlsHandshakeHeaderBytes || f.offset > f.totalLength ||
          f.length > f.totalLength - f.offset) {
        result = std::max(result, 1);  // dropped
        // Leaves only this record; the next one in the datagram is still examined.
        break;
      }
      if (TakeFragment(buffer, f, header, recordSequence) == 2) return 2;
      result = 1;
      hp += kDtlsHandshakeHeaderBytes + f.length;
    }
    pos += kDtlsRecordHeaderBytes + recordLength;
  }
  return result;
}
