// STUN Binding messages of ICE connectivity checks (RFC 8489 format, RFC 8445 section 7 usage)
// with short-term credentials: the host's requests and success responses, and the checks of
// every message that arrives. Pure functions; the network thread calls them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ws2_32/ws2tcpip.h"

inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
inline constexpr std::size_t kStunHeaderBytes = 20;
inline constexpr std::size_t kStunTransactionIdBytes = 12;

inline constexpr std::uint16_t kStunBindingRequest = 0x0001;
inline constexpr std::uint16_t kStunBindingSuccess = 0x0101;
inline constexpr std::uint16_t kStunBindingError = 0x0111;

inline constexpr std::uint16_t kStunAttrUsername = 0x0006;
inline constexpr std::uint16_t kStunAttrMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kStunAttrErrorCode = 0x0009;
inline constexpr std::uint16_t kStunAttrMessageIntegritySha256 = 0x001C;
inline constexpr std::uint16_t kStunAttrXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kStunAttrPriority = 0x0024;
inline constexpr std::uint16_t kStunAttrUseCandidate = 0x0025;
inline constexpr std::uint16_t kStunAttrFingerprint = 0x8028;
inline constexpr std::uint16_t kStunAttrIceControlled = 0x8029;

// RFC 8489 section 14.7: XOR of the CRC-32 in FINGERPRINT.
inline constexpr std::uint32_t kStunFingerprintXor = 0x5354554E;
// RFC 8445 section 5.1.2.1: type preference 110 (peer-reflexive, as a check's PRIORITY must
// be), local preference 1, component 1.
inline constexpr std::uint32_t kStunCheckPriority = 0x6E0001FF;
// RFC 8489 section 14.3: USERNAME is shorter than 513 bytes; ours must be below 520.
inline constexpr std::size_t kStunMaxUsernameBytes = 520;
inline constexpr std::size_t kStunMaxRequestBytes = 640;
// The largest success response: IPv6 address with MESSAGE-INTEGRITY-SHA256.
inline constexpr std::size_t kStunMaxSuccessBytes = 88;
// Integrity is computed over a copy of at most this many bytes (one Ethernet payload).
inline constexpr std::size_t kStunMaxIntegrityOffset = 1500;

inline constexpr int kIcePendingCheckSlots = 32;

// One of the host's own checks waiting for its response; an all-zero transaction id is free.
struct IcePendingCheck {
  std::uint8_t transactionId[kStunTransactionIdBytes];
  SOCKADDR_STORAGE peer;
  std::uint64_t sendTimeUs;
};

// What StunHandleMessage found besides its result.
struct StunMessageInfo {
  std::int32_t isRequest;     // A valid Binding request from the browser.
  std::int32_t useCandidate;  // ...that carried USE-CANDIDATE.
  std::int32_t isSuccess;     // A valid Binding success response to one of our checks.
  std::int32_t pendingIndex;  // The ring slot a response matched, -1 otherwise.
  std::int32_t errorCode;     // ERROR-CODE of a valid error response (class x 100 + number).
};

// Checks one STUN datagram and, for a valid Binding request, builds the success response into
// `response` (at least kStunMaxSuccessBytes; null or a null source: nothing is built).
// Result > 0: length of the response to send back; 0: handled, or not a Binding message;
// -1 malformed; -2 wrong USERNAME; -3 integrity missing or wrong; -4 FINGERPRINT wrong or
// misplaced; -5 a response to no pending check.
int StunHandleMessage(const std::uint8_t* datagram, std::size_t length, const sockaddr* source, int sourceLength,
                      const char* localUfrag, const char* localPwd, const char* remoteUfrag, const char* remotePwd,
                      const IcePendingCheck* ring, int ringCount, std::uint8_t* response,
                      std::size_t responseCapacity, StunMessageInfo* info);

// The host's Binding request (controlled agent): USERNAME remote:local, PRIORITY,
// ICE-CONTROLLED, MESSAGE-INTEGRITY keyed with the remote password, FINGERPRINT.
// Length, or -1 (missing argument, username of 520 bytes or more, or more than `capacity`
// or 640 bytes).
int StunBuildBindingRequest(const char* remoteUfrag, const char* localUfrag, const char* remotePwd,
                            std::uint64_t tieBreaker, const std::uint8_t transactionId[kStunTransactionIdBytes],
                            std::uint8_t* output, std::size_t capacity);

// The success response to a request: XOR-MAPPED-ADDRESS of the peer, the integrity kind the
// request used keyed with the local password, FINGERPRINT. Length (64, 76 or 88) or -1.
int StunBuildBindingSuccess(const std::uint8_t transactionId[kStunTransactionIdBytes], const sockaddr* peer,
                            int peerLength, const char* localPwd, int useSha256, std::uint8_t* output,
                            std::size_t capacity);

// Integrity of the attribute at `offset` (its header) of a message: the HMAC over the bytes
// before it with the length field patched to end after it, compared in constant time.
bool StunCheckIntegritySha1(const std::uint8_t* message, std::size_t offset, const char* password);
bool StunCheckIntegritySha256(const std::uint8_t* message, std::size_t offset, const char* password);
// FINGERPRINT at `offset` (its header): CRC-32 of the bytes before it, with the length field
// patched to end after it, XOR 0x5354554E.
bool StunCheckFingerprint(const std::uint8_t* message, std::size_t offset);

// HMACs keyed with a zero-terminated password (RFC 8489 section 9.1.1: the short-term key is
// the password itself). 0 or -1.
int StunHmacSha1(const char* password, const std::uint8_t* data, std::size_t length, std::uint8_t output[20]);
int StunHmacSha256(const char* password, const std::uint8_t* data, std::size_t length, std::uint8_t output[32]);

// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);
// Compares without an early exit, so that timing tells nothing about where they differ.
bool ConstTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
bool StunTxidIsZero(const std::uint8_t transactionId[kStunTransactionIdBytes]);
void WriteBe64(std::uint8_t* out, std::uint64_t value);
