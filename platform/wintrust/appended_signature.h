// Between WinVerifyTrust and its OpenSSL back end (internal to the platform layer): the verdict
// on a file's appended signature and the signer's chain as plain bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform::wintrust {

struct ChainCertificate {
  std::vector<std::uint8_t> der;
  std::vector<std::uint8_t> subjectDer;
  std::vector<std::uint8_t> issuerDer;
  std::vector<std::uint8_t> serialLittleEndian;
  std::string signatureAlgorithmOid;
  std::uint32_t version = 0;  // CERT_V1 0 ... CERT_V3 2.
  std::int64_t notBeforeUnix = 0;
  std::int64_t notAfterUnix = 0;
  bool selfSigned = false;
};

struct SignatureVerdict {
  HRESULT result = 0;
  bool signatureRead = false;  // A signature was found and parsed (the state is kept).
  bool trustedRoot = false;
  std::vector<ChainCertificate> chain;  // The signer first.
};

// The trailer after the signature: its length, the format version, the magic.
inline constexpr char kSignatureMagic[8] = {'B', 'R', 'S', 'I', 'G', 'N', 'E', 'D'};
inline constexpr std::uint32_t kSignatureFormatVersion = 1;
inline constexpr std::size_t kSignatureTrailerBytes = 16;

SignatureVerdict CheckAppendedSignature(const std::string& linuxPath);

}  // namespace brindle::platform::wintrust
