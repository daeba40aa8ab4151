/*
 * Each check parses the text with inet_pton and discards the binary address; null text gives
 * false.
 */
#include "rtc/sdp/ip_literal.h"

#include "platform/ws2_32/ws2tcpip.h"

bool IsIpv4Literal(const char* text) {
  in_addr address{};
  return text != nullptr && inet_pton(AF_INET, text, &address) == 1;
}

bool IsIpv6Literal(const char* text) {
  in6_addr address{};
  return text != nullptr && inet_pton(AF_INET6, text, &address) == 1;
}
