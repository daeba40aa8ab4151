// Signature checks of downloaded packages and of the running program, and the publisher pin: a
// signed program takes only packages signed by the same publisher.
#pragma once

#include <optional>
#include <string>

namespace brindle {

// Who signed a file whose signature is trusted: the signer's subject name and the root of its
// chain, both DER.
struct SignerIdentity {
  std::string leafSubject;
  std::string rootCertificate;
};

// True when the file's signature is trusted.
bool VerifyAuthenticode(const std::u16string& path);
// The signer of a trusted signature; nothing when the file is unsigned or not trusted.
std::optional<SignerIdentity> ReadTrustedSigner(const std::u16string& path);
// What a package must show before it replaces `self`'s program: nothing when self is unsigned
// (nothing to pin), else a trusted signature of the same subject under the same root.
bool PackageMatchesSigner(const std::optional<SignerIdentity>& self, const std::u16string& package);

}  // namespace brindle
