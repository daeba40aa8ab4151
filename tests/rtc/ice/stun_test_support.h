// Helpers of the STUN and ICE tests: addresses, hex, and a message builder that can also break
// the rules on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ws2_32/ws2tcpip.h"
#include "rtc/crypto/crypto_backend.h"
#include "rtc/ice/stun_message.h"

namespace brindle::stun_test {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

struct Address {
  SOCKADDR_STORAGE storage{};
  int length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline Address Ipv4(const char* text, std::uint16_t port) {
  Address a;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, text, &in.sin_addr);
  std::memcpy(&a.storage, &in, sizeof(in));
  a.length = sizeof(in);
  return a;
}

inline Address Ipv6(const char* text, std::uint16_t port, ULONG scope = 0) {
  Address a;
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  in6.sin6_scope_id = scope;
  inet_pton(AF_INET6, text, &in6.sin6_addr);
  std::memcpy(&a.storage, &in6, sizeof(in6));
  a.length = sizeof(in6);
  return a;
}

// Builds a STUN message attribute by attribute; integrity and fingerprint are computed over
// what came before, as RFC 8489 section 14.5 to 14.7 prescribe, unless told to spoil them.
class StunBuilder {
 public:
  StunBuilder(std::uint16_t type, const std::uint8_t* transactionId) {
    bytes_ = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
    bytes_.insert(bytes_.end(), transactionId, transactionId + kStunTransactionIdBytes);
  }

  StunBuilder& Attribute(std::uint16_t type, const std::vector<std::uint8_t>& value) {
    bytes_.push_back(static_cast<std::uint8_t>(type >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(type));
    bytes_.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    SetLength(bytes_.size() - kStunHeaderBytes);
    return *this;
  }

  StunBuilder& Text(std::uint16_t type, const std::string& text) {
    return Attribute(type, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  StunBuilder& Integrity(const std::string& password, bool sha256 = false, bool spoil = false) {
    const std::size_t mac = sha256 ? 32 : 20;
    SetLength(bytes_.size() + 4 + mac - kStunHeaderBytes);
    std::vector<std::uint8_t> value(mac);
    const auto* key = reinterpret_cast<const std::uint8_t*>(password.data());
    if (sha256) {
      HmacSha256(key, password.size(), bytes_.data(), bytes_.size(), value.data());
    } else {
      HmacSha1(key, password.size(), bytes_.data(), bytes_.size(), value.data());
    }
    if (spoil) value[0] ^= 1;
    return Attribute(sha256 ? kStunAttrMessageIntegritySha256 : kStunAttrMessageIntegrity, value);
  }

  StunBuilder& Fingerprint(bool spoil = false) {
    SetLength(bytes_.size() + 8 - kStunHeaderBytes);
    std::uint32_t crc = Crc32(bytes_.data(), bytes_.size()) ^ kStunFingerprintXor;
    if (spoil) crc ^= 1;
    return Attribute(kStunAttrFingerprint, {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                            static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& mutable_bytes() { return bytes_; }

 private:
  void SetLength(std::size_t length) {
    bytes_[2] = static_cast<std::uint8_t>(length >> 8);
    bytes_[3] = static_cast<std::uint8_t>(length);
  }
  std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> ErrorCodeValue(int code) {
  return {0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
}

}  // namespace brindle::stun_test
