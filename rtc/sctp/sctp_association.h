// SCTP association (RFC 9260) for WebRTC data channels carried over DTLS (RFC 8261): one per
// session, server side of the handshake with a stateless cookie, no IP layer, no multi-homing.
// Everything except SctpGetState and the data-channel calls of rtc/sctp/data_channel.h runs on the
// session's network thread.
#pragma once

#include <cstdint>

struct SctpAssociation;

// Packet handed to the DTLS layer; returns the bytes written or a negative value on failure.
using SctpOutputFn = int (*)(void* userData, const uint8_t* packet, int32_t length);
// Largest packet the DTLS layer takes in one record right now (the session answers with
// DtlsMaxWritePayload of its context), or <= 0 while it does not know yet.
using SctpPacketLimitFn = int32_t (*)(void* userData);
// A data channel opened (DCEP); label is zero-terminated, empty when the channel has none.
using SctpOpenHookFn = void (*)(void* userData, uint16_t streamId, const char* label);
// One complete data-channel message (string, binary or empty).
using SctpMessageHookFn = void (*)(void* userData, uint16_t streamId, uint32_t ppid, const uint8_t* data,
                                   uint32_t length);

struct SctpAssociationConfig {
  uint16_t localPort;   // 0 means 5000
  uint16_t remotePort;  // 0 means 5000
  int32_t isClient;     // the host passes 0 and waits for the browser's INIT
  void* userData;
  SctpOutputFn output;
  SctpPacketLimitFn packetLimit;  // optional: no callback means kSctpMaxPacketBytes
  SctpOpenHookFn onOpen;
  SctpMessageHookFn onMessage;
};

// Results of SctpHandlePacket.
constexpr int kSctpPacketTooShort = -1;
constexpr int kSctpBadChecksum = -2;
constexpr int kSctpBadChunkLength = -3;
constexpr int kSctpRefused = -4;  // malformed or unauthentic INIT/INIT ACK/COOKIE ECHO, or a wrong tag

// Null without a config, an output callback or memory, or when the random generator fails.
SctpAssociation* SctpAssociationCreate(const SctpAssociationConfig* config);
// Wipes the cookie key and frees. Null is allowed.
void SctpAssociationFree(SctpAssociation* association);

// Client role: sends INIT. The server role does nothing and waits for the peer's INIT.
int SctpStart(SctpAssociation* association, uint64_t nowMs);
// One SCTP packet as decrypted from a DTLS record: 0 processed, else a kSctp* code.
int SctpHandlePacket(SctpAssociation* association, const uint8_t* packet, int32_t length, uint64_t nowMs);
// Runs the timers, moves queued messages into DATA chunks and sends.
int SctpOnTimer(SctpAssociation* association, uint64_t nowMs);
// 1 while established, else 0. Any thread.
int SctpGetState(const SctpAssociation* association);
