// The command line's one way to the host: plain HTTP to 127.0.0.1:17581 with JSON bodies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_value.h"

namespace brindle {

struct LocalHostResponse {
  int status = 0;                 // the HTTP status; 0 when no response arrived
  std::uint32_t winHttpError = 0;  // GetLastError of the WinHTTP call that failed
  std::string body;
};

// The fixed endpoint; the command line never follows BRINDLE_PANEL_PORT.
inline constexpr std::uint16_t kCliHostPort = 17581;
inline constexpr char kNotRunningText[] = "Brindle is not running. Run `brindle start` first.";

// One request (an empty body sends none); `receiveTimeoutMs` bounds the wait for the answer.
// Redirects are never followed; the body is read up to a little over 1 MiB.
LocalHostResponse LocalHostRequest(std::string_view method, std::string_view path, std::string_view body,
                                   int receiveTimeoutMs);
// GET "/api/status" within 3 s: the object, or an empty value for anything but 200 with an object.
JsonValue FetchHostStatus();
// What a missing response means to the user: not running (12029), `timeoutText` (12002), or the
// WinHTTP error by number.
std::string ConnectionFailureText(const LocalHostResponse& response, const std::string& timeoutText);

}  // namespace brindle
