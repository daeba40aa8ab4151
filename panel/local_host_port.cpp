/*
 * Settles the port once from the environment and keeps it for the life of the process; unusable
 * text falls back to the default.
 */
#include "panel/local_host_port.h"

#include <string>

#include "foundation/text.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr std::uint16_t kDefaultPort = 17581;
constexpr DWORD kMaxPortTextLength = 15;

std::uint16_t ReadPort() {
  WCHAR buffer[kMaxPortTextLength + 1] = {};
  const DWORD length = GetEnvironmentVariableW(u"BRINDLE_PANEL_PORT", buffer, kMaxPortTextLength + 1);
  // 0 means unset or empty; a value too long for the buffer returns the needed size, at least 17,
  // which the second test catches.
  if (length == 0 || length > kMaxPortTextLength) return kDefaultPort;
  unsigned long value = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] < u'0' || buffer[i] > u'9') return kDefaultPort;
    value = value * 10 + (buffer[i] - u'0');
  }
  return value >= 1024 && value <= 65535 ? static_cast<std::uint16_t>(value) : kDefaultPort;
}

}  // namespace

std::uint16_t LocalHostPort() {
  static const std::uint16_t port = ReadPort();
  return port;
}

}  // namespace brindle
