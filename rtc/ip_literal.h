// Tests of address texts: whether a text is a literal IPv4 or IPv6 address (no host names).
#pragma once

bool IsIpv4Literal(const char* text);
bool IsIpv6Literal(const char* text);
inline bool IsIpLiteral(const char* text) { return IsIpv4Literal(text) || IsIpv6Literal(text); }

