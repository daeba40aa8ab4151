/*
 * Runs ICE for one session: it answers connectivity checks, sends its own and picks the remote
 * address in use. Incoming STUN enters through IceHandleStun, which sends any response and passes
 * the outcome to the request, success or error handler; these update the shared selected pair,
 * backup pair, nomination and consent time. Outgoing checks come from IceSendChecks, spaced by
 * IceCheckIntervalMs, and IceConsentExpired tells when answers have stopped. The caller supplies
 * the clock, and IceAgentInit has to run first because the rest relies on the state it clears.
 */
#include "rtc/ice/ice_agent.h"

#include <cstring>

#include "rtc/crypto/crypto_backend.h"
#include "rtc/ice/ice_address.h"

namespace {

// Without the hook SRTP counts as not ready, which keeps the agent in its more permissive state
// before media.
bool SrtpReady(const IceAgent& agent) {
  return agent.hooks.srtpReady != nullptr && agent.hooks.srtpReady(agent.hooks.userData) != 0;
}

// Tested again on each select, backup and send, so switching tailnetOnly on later also stops
// checks to candidates stored earlier.
bool Admitted(const IceAgent& agent, const sockaddr* address) {
  return agent.tailnetOnly.load(std::memory_order_acquire) == 0 || IsTailnetAddress(address);
}

const sockaddr* AsSockaddr(const IcePeer& peer) { return reinterpret_cast<const sockaddr*>(&peer.address); }

// The address must not point into the peer itself, because the storage is zeroed before the copy.
// A refused length leaves the old address in place.
bool StorePeer(IcePeer* peer, const sockaddr* address, int length) {
  if (length <= 0 || static_cast<std::size_t>(length) > sizeof(peer->address)) return false;
  std::memset(&peer->address, 0, sizeof(peer->address));
  std::memcpy(&peer->address, address, static_cast<std::size_t>(length));
  peer->length = length;
  return true;
}

// A credential that does not fit with its terminator is refused, not cut, since a shortened one
// could not authenticate. A buffer of 5 takes at most 4 characters. On refusal the output is
// untouched.
bool CopyCredential(char* out, std::size_t capacity, const char* text) {
  if (text == nullptr) return false;
  const std::size_t length = std::strlen(text);
  if (length == 0 || length >= capacity) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// The pair is in use from here on; consent starts counting when it first comes up.
void MarkConnected(IceAgent* agent, std::uint64_t nowMs) {
  // Repeated calls do not renew consent; once connected, only answers to our checks or a change of
  // pair do. The time is written before the release store, so a reader that acquires 1 also sees
  // it.
  if (agent->iceConnected.load(std::memory_order_acquire) == 0) {
    agent->lastConsentMs = nowMs;
    agent->iceConnected.store(1, std::memory_order_release);
  }
}

// Handles a peer's check in three ways: the first one selects a pair, a nomination of the selected
// pair confirms it, and a nomination of another address either moves at once or becomes the
// backup.
void HandleRequest(IceAgent* agent, const StunMessageInfo& info, const sockaddr* source, int sourceLength,
                   std::uint64_t nowMs, std::uint64_t nowUs) {
  if (!agent->selectedSet) {
    // The first valid check selects its source, nominated or not.
    if (IceSelectPair(agent, source, sourceLength) != 0) return;
    agent->nominated = info.useCandidate;
    agent->backupPending = 0;
    MarkConnected(agent, nowMs);
    return;
  }
  // Once a pair is selected, a check without nomination is answered but changes nothing here.
  if (!info.useCandidate) return;
  if (SockaddrEqual(source, AsSockaddr(agent->selected))) {
    agent->nominated = 1;
    agent->backupPending = 0;
    MarkConnected(agent, nowMs);
    return;
  }
  // The browser nominated another pair. Before media flows it simply moves; afterwards the new
  // pair must first answer a check of ours.
  const bool connected = agent->iceConnected.load(std::memory_order_acquire) != 0;
  // An already nominated pair is kept even while SRTP is not ready. Connected, not nominated and
  // SRTP not ready moves at once; connected and nominated goes to the backup path below.
  if (!connected || (!agent->nominated && !SrtpReady(*agent))) {
    if (IceSelectPair(agent, source, sourceLength) != 0) return;
    agent->nominated = 1;
    agent->backupPending = 0;
    // Consent is set directly because MarkConnected would skip it when the agent is already
    // connected, leaving the new pair with the old pair's time.
    agent->lastConsentMs = nowMs;
    agent->iceConnected.store(1, std::memory_order_release);
    return;
  }
  // The check goes out now instead of waiting for the next round. If sending fails the backup
  // stays pending, and IceSendChecks tries it again.
  if (IceSetBackupPair(agent, source, sourceLength) == 0) IceSendCheck(agent, source, sourceLength, nowUs);
}

// Handles an answer to one of our checks. It can select the first pair, promote the backup, or
// renew consent for the selected pair and yield a round-trip sample.
void HandleSuccess(IceAgent* agent, const sockaddr* source, int sourceLength, std::uint64_t sendTimeUs,
                   std::uint64_t nowMs, std::uint64_t nowUs) {
  if (!agent->selectedSet) {
    if (IceSelectPair(agent, source, sourceLength) != 0) return;
    agent->backupPending = 0;
    agent->lastConsentMs = nowMs;
    agent->iceConnected.store(1, std::memory_order_release);
    return;
  }
  // The answer proves that the backup path works, so traffic moves only now. Until then the old
  // pair stays selected.
  if (agent->backupPending && SockaddrEqual(source, AsSockaddr(agent->backup))) {
    IcePeer backup = agent->backup;
    if (IceSelectPair(agent, AsSockaddr(backup), backup.length) != 0) return;
    agent->backupPending = 0;
    agent->lastConsentMs = nowMs;
    return;
  }
  // A late answer from some other candidate must not keep consent alive for the selected pair.
  if (!SockaddrEqual(source, AsSockaddr(agent->selected))) return;
  agent->lastConsentMs = nowMs;  // RFC 7675 section 5.1: a response to our check is consent.
  if (agent->iceConnected.load(std::memory_order_acquire) == 0) {
    agent->iceConnected.store(1, std::memory_order_release);
  }
  // A send time of 0 means no pending check was matched, so there is nothing to measure. 12,500
  // microseconds become 12.5 ms; when the clock has not advanced, 0.001 ms is reported so that the
  // sample stays positive.
  if (sendTimeUs != 0 && agent->hooks.rttSample != nullptr) {
    const double rttMs = nowUs > sendTimeUs ? static_cast<double>(nowUs - sendTimeUs) / 1000.0 : 0.001;
    agent->hooks.rttSample(agent->hooks.userData, rttMs);
  }
}

// Other error codes change no state; a pair that only gets those runs out of consent by time.
// Forbidden from the selected pair is reported through the hook, while from the backup it just
// abandons the move.
void HandleError(IceAgent* agent, int errorCode, const sockaddr* source) {
  if (errorCode != kStunErrorForbidden) return;
  if (agent->selectedSet && SockaddrEqual(source, AsSockaddr(agent->selected))) {
    if (agent->hooks.consentRevoked != nullptr) agent->hooks.consentRevoked(agent->hooks.userData);
  } else if (agent->backupPending && SockaddrEqual(source, AsSockaddr(agent->backup))) {
    agent->backupPending = 0;
  }
}

}  // namespace

// Resets the agent completely, including tailnetOnly, so that filter has to be set after this
// call. A local credential that is null, empty or too long leaves an empty string, without an
// error result.
void IceAgentInit(IceAgent* agent, const IceAgentHooks& hooks, bool dualStack, const char* localUfrag,
                  const char* localPwd, std::uint64_t tieBreaker) {
  if (agent == nullptr) return;
  agent->hooks = hooks;
  agent->dualStack = dualStack ? 1 : 0;
  std::memset(agent->localUfrag, 0, sizeof(agent->localUfrag));
  std::memset(agent->localPwd, 0, sizeof(agent->localPwd));
  std::memset(agent->remoteUfrag, 0, sizeof(agent->remoteUfrag));
  std::memset(agent->remotePwd, 0, sizeof(agent->remotePwd));
  CopyCredential(agent->localUfrag, sizeof(agent->localUfrag), localUfrag);
  CopyCredential(agent->localPwd, sizeof(agent->localPwd), localPwd);
  agent->tieBreaker = tieBreaker;
  std::memset(agent->checks, 0, sizeof(agent->checks));
  agent->checkCount = 0;
  agent->nextCheck = 0;
  std::memset(agent->candidates, 0, sizeof(agent->candidates));
  agent->candidateCount = 0;
  std::memset(&agent->selected, 0, sizeof(agent->selected));
  std::memset(&agent->backup, 0, sizeof(agent->backup));
  agent->selectedSet = 0;
  agent->nominated = 0;
  agent->backupPending = 0;
  agent->lastConsentMs = 0;
  agent->tailnetOnly.store(0, std::memory_order_release);
  agent->iceConnected.store(0, std::memory_order_release);
}

int IceSetRemoteCredentials(IceAgent* agent, const char* ufrag, const char* pwd) {
  if (agent == nullptr || !CopyCredential(agent->remoteUfrag, sizeof(agent->remoteUfrag), ufrag) ||
      !CopyCredential(agent->remotePwd, sizeof(agent->remotePwd), pwd)) {
    return -1;
  }
  return 0;
}

// Takes numeric addresses only, with the port in host byte order; host names are refused because
// nothing is resolved. Duplicates are not merged, so the same address added twice takes two slots
// and gets two checks per round.
int IceAddRemoteCandidate(IceAgent* agent, const char* address, std::uint16_t port) {
  if (agent == nullptr || address == nullptr || port == 0 || agent->candidateCount >= kIceMaxRemoteCandidates) {
    return -1;
  }
  SOCKADDR_STORAGE parsed{};
  int parsedLength = 0;
  sockaddr_in in{};
  sockaddr_in6 in6{};
  if (inet_pton(AF_INET, address, &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&parsed, &in, sizeof(in));
    parsedLength = sizeof(in);
  } else if (inet_pton(AF_INET6, address, &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::memcpy(&parsed, &in6, sizeof(in6));
    parsedLength = sizeof(in6);
  } else {
    return -1;
  }
  const sockaddr* view = reinterpret_cast<const sockaddr*>(&parsed);
  if (!Admitted(*agent, view)) return -1;
  IcePeer& slot = agent->candidates[agent->candidateCount];
  // The slot is written before the count is raised, so a failed conversion leaves it unused for
  // the next candidate. An IPv4 socket refuses a native IPv6 address here.
  if (ToSocketFamily(agent->dualStack != 0, view, parsedLength, &slot.address, &slot.length) != 0) return -1;
  ++agent->candidateCount;
  return 0;
}

int IceHandleStun(IceAgent* agent, const std::uint8_t* datagram, std::size_t length, const sockaddr* source,
                  int sourceLength, std::uint64_t nowMs, std::uint64_t nowUs) {
  if (agent == nullptr) return -1;
  std::uint8_t response[kStunMaxSuccessBytes];
  StunMessageInfo info{};
  // Remote credentials that are still empty are passed as null. A positive result is the length of
  // the response to send, a negative one a rejected message that must not touch the state.
  const int result = StunHandleMessage(datagram, length, source, sourceLength, agent->localUfrag, agent->localPwd,
                                       agent->remoteUfrag[0] != '\0' ? agent->remoteUfrag : nullptr,
                                       agent->remotePwd[0] != '\0' ? agent->remotePwd : nullptr, agent->checks,
                                       agent->checkCount, response, sizeof(response), &info);
  if (result > 0 && agent->hooks.send != nullptr) {
    agent->hooks.send(agent->hooks.userData, response, static_cast<std::size_t>(result), source, sourceLength);
  }
  if (result < 0) return result;

  std::uint64_t sendTimeUs = 0;
  // The send time is saved before the slot is cleared. Clearing makes the match single-use, so a
  // repeated answer does not find the same check again.
  if (info.pendingIndex >= 0 && info.pendingIndex < kIcePendingCheckSlots) {
    IcePendingCheck& slot = agent->checks[info.pendingIndex];
    sendTimeUs = slot.sendTimeUs;
    std::memset(&slot, 0, sizeof(slot));
  }
  if (info.errorCode != 0) {
    HandleError(agent, info.errorCode, source);
  } else if (info.isRequest) {
    HandleRequest(agent, info, source, sourceLength, nowMs, nowUs);
  } else if (info.isSuccess) {
    HandleSuccess(agent, source, sourceLength, sendTimeUs, nowMs, nowUs);
  }
  return result;
}

int IceSelectPair(IceAgent* agent, const sockaddr* address, int length) {
  if (agent == nullptr || address == nullptr || length <= 0 || !Admitted(*agent, address)) return -1;
  // Worked out before StorePeer overwrites the old address. Selecting the same address again is
  // not a move and keeps the measured round trip.
  const bool moved = !agent->selectedSet || !SockaddrEqual(address, AsSockaddr(agent->selected));
  if (!StorePeer(&agent->selected, address, length)) return -1;
  agent->selectedSet = 1;
  // A round trip measured on another path says nothing about this one.
  if (moved && !SrtpReady(*agent) && agent->hooks.resetRtt != nullptr) agent->hooks.resetRtt(agent->hooks.userData);
  return 0;
}

// A newer backup replaces an earlier one, so the latest nomination wins. The selected pair stays
// untouched until HandleSuccess sees an answer from this address.
int IceSetBackupPair(IceAgent* agent, const sockaddr* address, int length) {
  if (agent == nullptr || address == nullptr || length <= 0 || !Admitted(*agent, address)) return -1;
  if (!StorePeer(&agent->backup, address, length)) return -1;
  agent->backupPending = 1;
  return 0;
}

// Sends one binding request and records it, so that IceHandleStun can match the answer and time
// it. Returns 0 when the send hook accepted the datagram, otherwise -1.
int IceSendCheck(IceAgent* agent, const sockaddr* address, int length, std::uint64_t nowUs) {
  if (agent == nullptr || address == nullptr || length <= 0 || !Admitted(*agent, address)) return -1;
  std::uint8_t transactionId[kStunTransactionIdBytes];
  if (RandomBytes(transactionId, sizeof(transactionId)) != 0) return -1;
  if (StunTxidIsZero(transactionId)) transactionId[0] = 1;  // All zero marks a free slot.
  std::uint8_t request[kStunMaxRequestBytes];
  const int built = StunBuildBindingRequest(agent->remoteUfrag, agent->localUfrag, agent->remotePwd,
                                            agent->tieBreaker, transactionId, request, sizeof(request));
  if (built <= 0) return -1;
  // The slots form a ring: once all are used, a new check overwrites the oldest, whose late answer
  // then no longer matches.
  IcePendingCheck& slot = agent->checks[agent->nextCheck];
  std::memcpy(slot.transactionId, transactionId, sizeof(transactionId));
  std::memset(&slot.peer, 0, sizeof(slot.peer));
  std::memcpy(&slot.peer, address, static_cast<std::size_t>(length) < sizeof(slot.peer) ? length : sizeof(slot.peer));
  slot.sendTimeUs = nowUs;
  agent->nextCheck = (agent->nextCheck + 1) % kIcePendingCheckSlots;
  // Counts slots used so far, up to the capacity. It is not lowered when an answer clears a slot,
  // because free slots may lie between used ones.
  if (agent->checkCount < kIcePendingCheckSlots) ++agent->checkCount;
  if (agent->hooks.send == nullptr) return -1;
  return agent->hooks.send(agent->hooks.userData, request, static_cast<std::size_t>(built), address, length) >= 0
             ? 0
             : -1;
}

// Before connection each candidate is checked; afterwards only the selected pair, for consent, and
// a pending backup. Results are ignored so that one failing address does not stop the others.
void IceSendChecks(IceAgent* agent, std::uint64_t nowUs) {
  if (agent == nullptr) return;
  if (agent->iceConnected.load(std::memory_order_acquire) != 0 && agent->selectedSet) {
    IceSendCheck(agent, AsSockaddr(agent->selected), agent->selected.length, nowUs);
    if (agent->backupPending) IceSendCheck(agent, AsSockaddr(agent->backup), agent->backup.length, nowUs);
    return;
  }
  for (int i = 0; i < agent->candidateCount && i < kIceMaxRemoteCandidates; ++i) {
    IceSendCheck(agent, AsSockaddr(agent->candidates[i]), agent->candidates[i].length, nowUs);
  }
}

std::uint64_t IceCheckIntervalMs(const IceAgent* agent) {
  if (agent == nullptr) return kIceFastCheckIntervalMs;
  const bool connected = agent->iceConnected.load(std::memory_order_acquire) != 0;
  // A pending backup brings back the fast pace even when connected, since the move waits for its
  // answer.
  return (!connected || agent->backupPending) ? kIceFastCheckIntervalMs : kIceConsentIntervalMs;
}

// A consent time of 0 means counting has not begun. The order test guards the unsigned
// subtraction: with consent at 1000 and now at 900 the difference would wrap to a huge value and
// expire the pair.
bool IceConsentExpired(const IceAgent* agent, std::uint64_t nowMs) {
  return agent != nullptr && agent->lastConsentMs != 0 && nowMs > agent->lastConsentMs &&
         nowMs - agent->lastConsentMs > kIceConsentTimeoutMs;
}

// The flags must be tested first because an abandoned or promoted backup leaves its address in
// storage. IPv4 and mapped forms of the same host and port match.
bool IceIsPairAddress(const IceAgent* agent, const SOCKADDR_STORAGE* address) {
  return (agent->selectedSet && PeerAddressEqual(address, &agent->selected.address)) ||
         (agent->backupPending && PeerAddressEqual(address, &agent->backup.address));
}
