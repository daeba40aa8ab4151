#include "rtc/ice/stun_message.h"

#include <cstring>

#include "rtc/crypto/crypto_backend.h"
#include "rtc/ice/ice_address.h"

namespace {

constexpr std::size_t kAttributeHeaderBytes = 4;
constexpr std::size_t kSha1Bytes = 20;
constexpr std::size_t kSha256Bytes = 32;
constexpr std::size_t kFingerprintAttributeBytes = 8;

std::uint16_t ReadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void WriteBe16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value);
}

void WriteBe32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

std::size_t Padded(std::size_t length) { return (length + 3) & ~static_cast<std::size_t>(3); }

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

void WriteHeader(std::uint8_t* out, std::uint16_t type, const std::uint8_t* transactionId) {
  WriteBe16(out, type);
  WriteBe16(out + 2, 0);
  WriteBe32(out + 4, kStunMagicCookie);
  std::memcpy(out + 8, transactionId, kStunTransactionIdBytes);
}

// RFC 8489 section 14.5/14.6: the HMAC covers everything before the attribute, with the length
// field already counting the attribute itself.
bool AppendIntegrity(std::uint8_t* out, std::size_t* offset, const char* password, bool sha256) {
  const std::size_t macBytes = sha256 ? kSha256Bytes : kSha1Bytes;
  WriteBe16(out + 2, static_cast<std::uint32_t>(*offset + kAttributeHeaderBytes + macBytes - kStunHeaderBytes));
  std::uint8_t* attribute = out + *offset;
  WriteBe16(attribute, sha256 ? kStunAttrMessageIntegritySha256 : kStunAttrMessageIntegrity);
  WriteBe16(attribute + 2, static_cast<std::uint32_t>(macBytes));
  const int result = sha256 ? StunHmacSha256(password, out, *offset, attribute + kAttributeHeaderBytes)
                            : StunHmacSha1(password, out, *offset, attribute + kAttributeHeaderBytes);
  *offset += kAttributeHeaderBytes + macBytes;
  return result == 0;
}

// RFC 8489 section 14.7: CRC-32 over everything before FINGERPRINT, XOR 0x5354554E.
void AppendFingerprint(std::uint8_t* out, std::size_t* offset) {
  WriteBe16(out + 2, static_cast<std::uint32_t>(*offset + kFingerprintAttributeBytes - kStunHeaderBytes));
  std::uint8_t* attribute = out + *offset;
  WriteBe16(attribute, kStunAttrFingerprint);
  WriteBe16(attribute + 2, 4);
  WriteBe32(attribute + 4, Crc32(out, *offset) ^ kStunFingerprintXor);
  *offset += kFingerprintAttributeBytes;
}

bool CheckIntegrity(const std::uint8_t* message, std::size_t offset, const char* password, bool sha256) {
  if (message == nullptr || password == nullptr || offset < kStunHeaderBytes || offset > kStunMaxIntegrityOffset) {
    return false;
  }
  const std::size_t macBytes = sha256 ? kSha256Bytes : kSha1Bytes;
  std::uint8_t copy[kStunMaxIntegrityOffset];
  std::memcpy(copy, message, offset);
  WriteBe16(copy + 2, static_cast<std::uint32_t>(offset + kAttributeHeaderBytes + macBytes - kStunHeaderBytes));
  std::uint8_t mac[kSha256Bytes];
  const int result = sha256 ? StunHmacSha256(password, copy, offset, mac) : StunHmacSha1(password, copy, offset, mac);
  const bool equal = result == 0 && ConstTimeEqual(mac, message + offset + kAttributeHeaderBytes, macBytes);
  SecureZero(copy, offset);
  return equal;
}

// The part of a message's checks that depends on what kind it is, done after the walk.
struct WalkState {
  bool integrityValid = false;
  bool sawSha256 = false;       // The last valid integrity attribute was MESSAGE-INTEGRITY-SHA256.
  bool sawIntegrity = false;    // Any integrity attribute (later attributes are ignored).
  bool sawSha256Attr = false;
  bool sawFingerprint = false;
  bool sawUsername = false;
  bool useCandidate = false;
  int errorCode = 0;
  bool hasErrorCode = false;
};

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr) return 0;
  return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

bool ConstTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (a == nullptr || b == nullptr) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

bool StunTxidIsZero(const std::uint8_t transactionId[kStunTransactionIdBytes]) {
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < kStunTransactionIdBytes; ++i) any |= transactionId[i];
  return any == 0;
}

void WriteBe64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

int StunHmacSha1(const char* password, const std::uint8_t* data, std::size_t length, std::uint8_t output[20]) {
  if (password == nullptr) return -1;
  return HmacSha1(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password), data, length, output);
}

int StunHmacSha256(const char* password, const std::uint8_t* data, std::size_t length, std::uint8_t output[32]) {
  if (password == nullptr) return -1;
  return HmacSha256(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password), data, length, output);
}

bool StunCheckIntegritySha1(const std::uint8_t* message, std::size_t offset, const char* password) {
  return CheckIntegrity(message, offset, password, false);
}

bool StunCheckIntegritySha256(const std::uint8_t* message, std::size_t offset, const char* password) {
  return CheckIntegrity(message, offset, password, true);
}

bool StunCheckFingerprint(const std::uint8_t* message, std::size_t offset) {
  if (message == nullptr || offset < kStunHeaderBytes) return false;
  std::uint8_t header[4];
  std::memcpy(header, message, 2);
  WriteBe16(header + 2, static_cast<std::uint32_t>(offset + kFingerprintAttributeBytes - kStunHeaderBytes));
  std::uint32_t crc = Crc32Update(0xFFFFFFFFu, header, 4);
  crc = Crc32Update(crc, message + 4, offset - 4) ^ 0xFFFFFFFFu;
  return (crc ^ kStunFingerprintXor) == ReadBe32(message + offset + kAttributeHeaderBytes);
}

int StunBuildBindingRequest(const char* remoteUfrag, const char* localUfrag, const char* remotePwd,
                            std::uint64_t tieBreaker, const std::uint8_t transactionId[kStunTransactionIdBytes],
                            std::uint8_t* output, std::size_t capacity) {
  if (remoteUfrag == nullptr || localUfrag == nullptr || remotePwd == nullptr || transactionId == nullptr ||
      output == nullptr) {
    return -1;
  }
  // RFC 8445 section 7.2.2: USERNAME is the receiver's ufrag, a colon, the sender's ufrag.
  const std::size_t remoteLength = std::strlen(remoteUfrag);
  const std::size_t localLength = std::strlen(localUfrag);
  const std::size_t usernameLength = remoteLength + 1 + localLength;
  if (usernameLength >= kStunMaxUsernameBytes) return -1;
  const std::size_t padded = Padded(usernameLength);
  const std::size_t total = kStunHeaderBytes + kAttributeHeaderBytes + padded + 8 + 12 + 24 + 8;
  if (total > kStunMaxRequestBytes || total > capacity) return -1;

  std::memset(output, 0, total);
  WriteHeader(output, kStunBindingRequest, transactionId);
  std::size_t offset = kStunHeaderBytes;
  WriteBe16(output + offset, kStunAttrUsername);
  WriteBe16(output + offset + 2, static_cast<std::uint32_t>(usernameLength));
  std::memcpy(output + offset + 4, remoteUfrag, remoteLength);
  output[offset + 4 + remoteLength] = ':';
  std::memcpy(output + offset + 5 + remoteLength, localUfrag, localLength);
  offset += kAttributeHeaderBytes + padded;
  WriteBe16(output + offset, kStunAttrPriority);
  WriteBe16(output + offset + 2, 4);
  WriteBe32(output + offset + 4, kStunCheckPriority);
  offset += 8;
  // RFC 8445 section 7.1.3: the controlled agent names its role and tie-breaker.
  WriteBe16(output + offset, kStunAttrIceControlled);
  WriteBe16(output + offset + 2, 8);
  WriteBe64(output + offset + 4, tieBreaker);
  offset += 12;
  if (!AppendIntegrity(output, &offset, remotePwd, false)) return -1;
  AppendFingerprint(output, &offset);
  return static_cast<int>(offset);
}

int StunBuildBindingSuccess(const std::uint8_t transactionId[kStunTransactionIdBytes], const sockaddr* peer,
                            int peerLength, const char* localPwd, int useSha256, std::uint8_t* output,
                            std::size_t capacity) {
  if (transactionId == nullptr || peer == nullptr || localPwd == nullptr || output == nullptr) return -1;
  // An IPv4 peer seen through the dual-stack socket is reported as the IPv4 address it is.
  SOCKADDR_STORAGE normalized{};
  int normalizedLength = 0;
  bool ipv4 = ToSocketFamily(false, peer, peerLength, &normalized, &normalizedLength) == 0;
  if (!ipv4 && ToSocketFamily(true, peer, peerLength, &normalized, &normalizedLength) != 0) return -1;
  const std::size_t addressBytes = ipv4 ? 4 : 16;
  const std::size_t total = kStunHeaderBytes + kAttributeHeaderBytes + 4 + addressBytes +
                            kAttributeHeaderBytes + (useSha256 ? kSha256Bytes : kSha1Bytes) +
                            kFingerprintAttributeBytes;
  if (total > capacity) return -1;

  std::memset(output, 0, total);
  WriteHeader(output, kStunBindingSuccess, transactionId);
  std::size_t offset = kStunHeaderBytes;
  // RFC 8489 section 14.2: port XOR the cookie's top half, address XOR the cookie (and for
  // IPv6 the transaction id after it).
  std::uint8_t* attribute = output + offset;
  WriteBe16(attribute, kStunAttrXorMappedAddress);
  WriteBe16(attribute + 2, static_cast<std::uint32_t>(4 + addressBytes));
  attribute[4] = 0;
  attribute[5] = ipv4 ? 0x01 : 0x02;
  std::uint8_t key[16];
  WriteBe32(key, kStunMagicCookie);
  std::memcpy(key + 4, transactionId, kStunTransactionIdBytes);
  const std::uint8_t* address = nullptr;
  USHORT port = 0;
  sockaddr_in in{};
  sockaddr_in6 in6{};
  if (ipv4) {
    std::memcpy(&in, &normalized, sizeof(in));
    port = in.sin_port;
    address = reinterpret_cast<const std::uint8_t*>(&in.sin_addr.s_addr);
  } else {
    std::memcpy(&in6, &normalized, sizeof(in6));
    port = in6.sin6_port;
    address = in6.sin6_addr.s6_addr;
  }
  WriteBe16(attribute + 6, static_cast<std::uint32_t>(ntohs(port) ^ (kStunMagicCookie >> 16)));
  for (std::size_t i = 0; i < addressBytes; ++i) attribute[8 + i] = static_cast<std::uint8_t>(address[i] ^ key[i]);
  offset += kAttributeHeaderBytes + 4 + addressBytes;
  if (!AppendIntegrity(output, &offset, localPwd, useSha256 != 0)) return -1;
  AppendFingerprint(output, &offset);
  return static_cast<int>(offset);
}

int StunHandleMessage(const std::uint8_t* datagram, std::size_t length, const sockaddr* source, int sourceLength,
                      const char* localUfrag, const char* localPwd, const char* remoteUfrag, const char* remotePwd,
                      const IcePendingCheck* ring, int ringCount, std::uint8_t* response,
                      std::size_t responseCapacity, StunMessageInfo* info) {
  StunMessageInfo ignored{};
  if (info == nullptr) info = &ignored;
  *info = StunMessageInfo{};
  info->pendingIndex = -1;
  // RFC 8489 section 5: a 20-byte header with the magic cookie, a length in whole words.
  if (datagram == nullptr || length < kStunHeaderBytes || ReadBe32(datagram + 4) != kStunMagicCookie) return -1;
  const std::size_t messageLength = ReadBe16(datagram + 2);
  if (messageLength % 4 != 0 || kStunHeaderBytes + messageLength > length) return -1;
  const std::uint16_t type = ReadBe16(datagram);
  const bool isRequest = type == kStunBindingRequest;
  if (!isRequest && type != kStunBindingSuccess && type != kStunBindingError) return 0;

  const char* password = nullptr;
  std::size_t usernameLength = 0;
  if (isRequest) {
    if (localUfrag == nullptr || localPwd == nullptr || remoteUfrag == nullptr) return -1;
    password = localPwd;
    usernameLength = std::strlen(localUfrag) + 1 + std::strlen(remoteUfrag);
  } else {
    // RFC 8489 section 6.3.3: a response must answer a transaction we started, from the
    // address we sent it to.
    for (int i = 0; i < ringCount && i < kIcePendingCheckSlots && ring != nullptr; ++i) {
      if (StunTxidIsZero(ring[i].transactionId)) continue;
      const bool idMatches = ConstTimeEqual(ring[i].transactionId, datagram + 8, kStunTransactionIdBytes);
      if (idMatches && SockaddrEqual(reinterpret_cast<const sockaddr*>(&ring[i].peer), source)) {
        info->pendingIndex = i;
        break;
      }
    }
    if (info->pendingIndex < 0 || remotePwd == nullptr) {
      info->pendingIndex = -1;
      return -5;
    }
    password = remotePwd;
  }

  WalkState walk;
  const std::size_t end = kStunHeaderBytes + messageLength;
  std::size_t offset = kStunHeaderBytes;
  while (offset < end) {
    if (offset + kAttributeHeaderBytes > end) return -1;
    const std::uint16_t attrType = ReadBe16(datagram + offset);
    const std::size_t attrLength = ReadBe16(datagram + offset + 2);
    if (offset + kAttributeHeaderBytes + attrLength > end) return -1;
    const std::uint8_t* value = datagram + offset + kAttributeHeaderBytes;
    // RFC 8489 section 14.7: FINGERPRINT is the last attribute.
    if (walk.sawFingerprint) return -4;
    if (attrType == kStunAttrMessageIntegrity) {
      if (attrLength != kSha1Bytes || walk.sawIntegrity) return -3;
      if (!StunCheckIntegritySha1(datagram, offset, password)) return -3;
      walk.sawIntegrity = walk.integrityValid = true;
      walk.sawSha256 = false;
    } else if (attrType == kStunAttrMessageIntegritySha256) {
      if (attrLength != kSha256Bytes || walk.sawSha256Attr) return -3;
      if (!StunCheckIntegritySha256(datagram, offset, password)) return -3;
      walk.sawIntegrity = walk.integrityValid = walk.sawSha256Attr = walk.sawSha256 = true;
    } else if (attrType == kStunAttrFingerprint) {
      if (!walk.sawIntegrity || attrLength != 4 || !StunCheckFingerprint(datagram, offset)) return -4;
      walk.sawFingerprint = true;
    } else if (walk.sawIntegrity) {
      // RFC 8489 section 14.5: attributes after the integrity attribute are not covered by it.
    } else if (attrType == kStunAttrUsername && isRequest) {
      // RFC 8445 section 7.3: USERNAME is "<our ufrag>:<their ufrag>".
      if (attrLength >= kStunMaxUsernameBytes) return -1;
      bool equal = attrLength == usernameLength;
      if (equal) {
        const std::size_t localLength = std::strlen(localUfrag);
        char expected[kStunMaxUsernameBytes];
        if (usernameLength >= sizeof(expected)) return -2;
        std::memcpy(expected, localUfrag, localLength);
        expected[localLength] = ':';
        std::memcpy(expected + localLength + 1, remoteUfrag, usernameLength - localLength - 1);
        equal = ConstTimeEqual(reinterpret_cast<const std::uint8_t*>(expected), value, usernameLength);
      }
      if (!equal) return -2;
      walk.sawUsername = true;
    } else if (attrType == kStunAttrUseCandidate && isRequest) {
      walk.useCandidate = true;
    } else if (attrType == kStunAttrErrorCode && type == kStunBindingError) {
      // RFC 8489 section 14.8: class 3..6 in the low bits of the third byte, number 0..99.
      if (attrLength < 4) return -1;
      const int errorClass = value[2] & 0x07;
      const int number = value[3];
      if (errorClass < 3 || errorClass > 6 || number > 99) return -1;
      walk.errorCode = errorClass * 100 + number;
      walk.hasErrorCode = true;
    }
    offset += kAttributeHeaderBytes + Padded(attrLength);
  }
  if (!walk.integrityValid) return -3;

  if (isRequest) {
    if (!walk.sawUsername) return -3;
    info->isRequest = 1;
    info->useCandidate = walk.useCandidate ? 1 : 0;
    if (source == nullptr || response == nullptr) return 0;
    const int built = StunBuildBindingSuccess(datagram + 8, source, sourceLength, localPwd, walk.sawSha256 ? 1 : 0,
                                              response, responseCapacity);
    return built > 0 ? built : 0;
  }
  if (type == kStunBindingSuccess) {
    info->isSuccess = 1;
  } else {
    if (!walk.hasErrorCode) return -1;
    info->errorCode = walk.errorCode;
  }
  return 0;
}
