// The Direct Network login cookie "br_direct": the lower-case hexadecimal SHA-256 of the current
// passcode, so the passcode never travels in a cookie and every cookie stops working when the
// passcode is rotated.
#pragma once

#include <string>
#include <string_view>

#include "host/http/http_request.h"

namespace brindle {

inline constexpr char kDirectCookieName[] = "br_direct";

// 64 lower-case hexadecimal digits; empty when hashing fails.
std::string DirectCookieValue(std::string_view passcode);
// The "Set-Cookie" value: a session cookie (no Max-Age, no Expires).
std::string DirectCookieHeader(std::string_view passcode);
// The first "br_direct=" part of the "Cookie" header decides, compared in constant time; false
// for an empty passcode or a request without the header.
bool HasValidDirectCookie(const HttpRequest& request, std::string_view passcode);

}  // namespace brindle
