// Test seam on outgoing traffic. Windows UDP sends fail with WSAEWOULDBLOCK when a non-blocking
// socket's buffer is full and with WSAENOBUFS when the system runs out of buffers; Linux rarely
// does either, so tests set the failure here. Off (one relaxed atomic load per send) unless a test
// sets a fault. Later kinds of interference (loss, rate limits) belong in this same seam.
#pragma once

#include <cstdint>

#include "platform/ws2_32/winsock2.h"

namespace ws2_32_seam {

// The next `count` sends on s fail with wsaError (count 0: every send until cleared); a
// wsaError of 0 clears the socket's fault.
void SetSendFault(SOCKET s, int wsaError, std::uint32_t count);
void ClearSendFaults();
// Called by send and sendto before anything goes out: the error to fail with, or 0.
int TakeSendFault(SOCKET s);

}  // namespace ws2_32_seam
