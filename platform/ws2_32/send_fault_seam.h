// Test seam on outgoing traffic. Windows UDP sends fail with WSAEWOULDBLOCK when a non-blocking
// socket's buffer is full and with WSAENOBUFS when the system runs out of buffers; Linux rarely
// does either, so tests set the failure here. Off (one relaxed atomic load per send) unless a test
// sets a fault. The same seam makes a datagram socket's sends lossy or rate-limited, as a
// network path would (the datagram is counted as sent and silently not delivered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/ws2_32/winsock2.h"

namespace ws2_32_seam {

// The next `count` sends on s fail with wsaError (count 0: every send until cleared); a
// wsaError of 0 clears the socket's fault.
void SetSendFault(SOCKET s, int wsaError, std::uint32_t count);
void ClearSendFaults();
// Called by send and sendto before anything goes out: the error to fail with, or 0.
int TakeSendFault(SOCKET s);

// Drops `lossPerMillion` of the datagrams sent on s, chosen by a generator seeded with `seed`
// (0 clears the loss).
void SetSendLoss(SOCKET s, std::uint32_t lossPerMillion, std::uint64_t seed);
// Lets at most bitsPerSecond leave s, with a burst of burstBytes; datagrams beyond it are dropped,
// as a policer on the path would (0 clears the limit).
void SetSendRateLimit(SOCKET s, std::uint64_t bitsPerSecond, std::uint32_t burstBytes);
// Called by send and sendto of datagram sockets before anything goes out: true when this
// datagram of `length` bytes is to be dropped.
bool DropSend(SOCKET s, std::size_t length);

// Tests watch what leaves each call of send, sendto and TransmitFile: one call, one observation
// of all the bytes it sent (a TransmitFile's head, file bytes and tail together). Off (one
// relaxed atomic load per call) until an observer is set; an empty function clears it.
using SendObserver = std::function<void(SOCKET s, std::string_view bytes)>;
void SetSendObserver(SendObserver observer);
bool ObservingSends();
// Called by those functions after a successful call.
void ObserveSend(SOCKET s, std::string_view bytes);

}  // namespace ws2_32_seam
