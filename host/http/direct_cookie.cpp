#include "host/http/direct_cookie.h"

#include <cstdint>

#include "foundation/text.h"
#include "network/direct_network_settings.h"
#include "platform/bcrypt/bcrypt.h"

namespace brindle {
namespace {

std::string Sha256LowerHex(std::string_view text) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash, nullptr, 0, nullptr, 0, 0) != STATUS_SUCCESS) return {};
  UCHAR digest[32] = {};
  const bool hashed =
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())), static_cast<ULONG>(text.size()),
                     0) == STATUS_SUCCESS &&
      BCryptFinishHash(hash, digest, sizeof(digest), 0) == STATUS_SUCCESS;
  BCryptDestroyHash(hash);
  if (!hashed) return {};
  return LowerHex(digest, sizeof(digest));
}

}  // namespace

std::string DirectCookieValue(std::string_view passcode) { return Sha256LowerHex(passcode); }

std::string DirectCookieHeader(std::string_view passcode) {
  return std::string(kDirectCookieName) + "=" + DirectCookieValue(passcode) + "; HttpOnly; SameSite=Lax; Path=/";
}

bool HasValidDirectCookie(const HttpRequest& request, std::string_view passcode) {
  if (passcode.empty() || !HasRequestHeader(request, "Cookie")) return false;
  const std::string header = GetRequestHeader(request, "Cookie");
  std::string_view rest = header;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    const std::string part = TrimWhitespace(rest.substr(0, semicolon));
    const std::size_t equals = part.find('=');
    if (equals != std::string::npos && std::string_view(part).substr(0, equals) == kDirectCookieName) {
      const std::string expected = DirectCookieValue(passcode);
      return !expected.empty() && DirectTokensEqual(std::string_view(part).substr(equals + 1), expected);
    }
    if (semicolon == std::string_view::npos) return false;
    rest.remove_prefix(semicolon + 1);
  }
}

}  // namespace brindle
