// Whether a text is a literal IPv4 or IPv6 address (host names such as mDNS names are not).
#pragma once

bool IsIpv4Literal(const char* text);
bool IsIpv6Literal(const char* text);
inline bool IsIpLiteral(const char* text) { return IsIpv4Literal(text) || IsIpv6Literal(text); }

