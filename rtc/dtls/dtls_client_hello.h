// Reassembly of a ClientHello that the browser splits over several handshake fragments
// (RFC 6347 section 4.2.3): mbedTLS takes a ClientHello only in one piece, so the fragments are
// collected here and handed over as one rebuilt record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kDtlsRecordHeaderBytes = 13;
constexpr std::size_t kDtlsHandshakeHeaderBytes = 12;
// The largest ClientHello collected; browsers send well under 2 KiB.
constexpr std::size_t kMaxClientHelloBytes = 8192;

struct DtlsClientHelloBuffer {
  std::int32_t complete;
  std::uint16_t messageSequence;
  std::uint32_t totalLength;
  std::int32_t receivedBytes;
  std::uint64_t lowestRecordSequence;
  std::uint64_t recordLength;  // of the rebuilt record once complete
  std::uint8_t received[kMaxClientHelloBytes / 8];  // one bit per body byte
  std::uint8_t record[kDtlsRecordHeaderBytes + kDtlsHandshakeHeaderBytes + kMaxClientHelloBytes];
};

// Looks at one datagram before it is queued. 0: not a ClientHello fragment (queue it as it is);
// 1: fragments taken or dropped (consumed); 2: the ClientHello is complete in *buffer. *buffer is
// allocated on the first fragment; the caller frees it (delete) once the record is handed over.
int ReassembleClientHello(DtlsClientHelloBuffer** buffer, const std::uint8_t* datagram, std::size_t length);
