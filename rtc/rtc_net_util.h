// Small shared helpers of the media transport: Winsock start-up, socket options, random ICE
// strings and the offer's video direction.
#pragma once

#include <cstddef>

#include "platform/ws2_32/winsock2.h"
#include "rtc/sdp/sdp_offer.h"

// WSAStartup 2.2 once per process; the cached result, 0 or -1.
int RtcNetStartup();
// `length` (at most 64) characters of [A-Za-z0-9] and a terminating zero; on a random-number
// failure "" and -1.
int RandomAlnum(char* buffer, std::size_t length);
int SetSocketNonBlocking(SOCKET s);
// An ICMP port-unreachable must not fail later receives on the session's one socket.
int DisableUdpConnReset(SOCKET s);
int SetSocketOptionInt(SOCKET s, int level, int name, int value);
// The offer has a video m-line the host may send on (sendrecv or recvonly).
bool IsVideoSendable(const RtcOfferInfo& offer);
