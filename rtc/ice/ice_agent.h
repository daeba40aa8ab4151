// The host's ICE agent (RFC 8445, controlled role, host candidates only) on the session's one UDP
// port: it answers the browser's checks, selects the pair from the first valid check, nominated
// or not, sends its own checks until then and every 5 s as consent checks (RFC 7675), keeps a
// backup pair when the browser nominates another one after SRTP is up, and measures the round
// trip of its checks. Role conflicts are not handled: the host is always controlled.
//
// The agent is part of the session block and used only by the session's network thread, apart
// from the atomics (tailnetOnly may be set by any thread; iceConnected is read by any thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ws2_32/ws2tcpip.h"
#include "rtc/ice/stun_message.h"

inline constexpr int kIceMaxRemoteCandidates = 16;
inline constexpr std::uint64_t kIceFastCheckIntervalMs = 50;
// RFC 7675 section 5.1 asks for randomised intervals around 5 s; the host keeps 5 s flat.
inline constexpr std::uint64_t kIceConsentIntervalMs = 5000;
// RFC 7675 section 5.1: consent expires 30 s after the last response.
inline constexpr std::uint64_t kIceConsentTimeoutMs = 30000;
// RFC 7675 section 5.2: a 403 to a consent check revokes consent at once.
inline constexpr int kStunErrorForbidden = 403;

struct IcePeer {
  SOCKADDR_STORAGE address;
  int length;
};

// What the agent asks of its session. Any member may be null (nothing happens).
struct IceAgentHooks {
  void* userData;
  // Sends one datagram; the bytes sent or negative.
  int (*send)(void* userData, const std::uint8_t* data, std::size_t length, const sockaddr* to, int toLength);
  // Nonzero once the SRTP keys are installed.
  int (*srtpReady)(void* userData);
  // The selected pair answered a check with 403: the session has failed.
  void (*consentRevoked)(void* userData);
  // One round trip of a check to the selected pair, in milliseconds.
  void (*rttSample)(void* userData, double rttMs);
  // The selected pair moved before SRTP was up: round trips measured so far are void.
  void (*resetRtt)(void* userData);
};

struct IceAgent {
  IceAgentHooks hooks;
  std::int32_t dualStack;  // The socket is IPv6 with IPv4-mapped addresses.
  char localUfrag[9];
  char localPwd[25];
  char remoteUfrag[257];
  char remotePwd[257];
  std::uint64_t tieBreaker;

  IcePendingCheck checks[kIcePendingCheckSlots];
  std::int32_t checkCount;  // Used slots, saturating at 32.
  std::int32_t nextCheck;   // The slot the next check takes (the oldest when all are used).

  IcePeer candidates[kIceMaxRemoteCandidates];
  std::int32_t candidateCount;

  IcePeer selected;
  std::int32_t selectedSet;
  std::int32_t nominated;
  IcePeer backup;
  std::int32_t backupPending;
  std::uint64_t lastConsentMs;  // 0 = none yet.

  std::atomic<std::int32_t> tailnetOnly;
  std::atomic<std::int32_t> iceConnected;
};

// Resets the agent and takes the local credentials (8 and 24 characters) and tie-breaker.
void IceAgentInit(IceAgent* agent, const IceAgentHooks& hooks, bool dualStack, const char* localUfrag,
                  const char* localPwd, std::uint64_t tieBreaker);
// The browser's ICE credentials from its offer. 0 or -1 (missing or too long).
int IceSetRemoteCredentials(IceAgent* agent, const char* ufrag, const char* pwd);
// Stores one of the offer's candidates (a literal address and a port) in the socket's family.
// 0 stored; -1 not an address, outside the tailnet ranges while tailnet-only is on, not
// reachable from the socket, or 16 already stored.
int IceAddRemoteCandidate(IceAgent* agent, const char* address, std::uint16_t port);

// Handles one STUN datagram from `source` (already in the socket's family): sends the response
// to a valid request and applies the state changes of a valid request or response.
// Returns the result of StunHandleMessage; negative means the datagram was dropped.
int IceHandleStun(IceAgent* agent, const std::uint8_t* datagram, std::size_t length, const sockaddr* source,
                  int sourceLength, std::uint64_t nowMs, std::uint64_t nowUs);

// Selects the pair to `address`; -1 for a missing address or, with tailnet-only on, one
// outside the tailnet ranges.
int IceSelectPair(IceAgent* agent, const sockaddr* address, int length);
// Keeps `address` as the backup pair to probe; -1 as IceSelectPair.
int IceSetBackupPair(IceAgent* agent, const sockaddr* address, int length);
// One Binding request to `address`, recorded in the pending ring. 0 sent; -1 refused (filter,
// random generator, credentials) or not sent.
int IceSendCheck(IceAgent* agent, const sockaddr* address, int length, std::uint64_t nowUs);
// The checks of one tick: to the selected pair (and the backup) once connected, else to every
// remote candidate.
void IceSendChecks(IceAgent* agent, std::uint64_t nowUs);
// How long the network loop waits between IceSendChecks ticks.
std::uint64_t IceCheckIntervalMs(const IceAgent* agent);
// True when `address` (in the socket's family) is the selected pair or the backup being probed:
// the only sources whose media packets are worth any cryptography.
bool IceIsPairAddress(const IceAgent* agent, const SOCKADDR_STORAGE* address);
// True when the last consent is more than 30 s old.
bool IceConsentExpired(const IceAgent* agent, std::uint64_t nowMs);
