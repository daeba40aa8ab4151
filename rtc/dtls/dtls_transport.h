// DTLS-SRTP endpoint of one session (RFC 5764): a DTLS 1.2 server with a self-signed ECDSA P-256
// certificate, the peer checked against the fingerprint of its SDP offer (RFC 8122), the SRTP
// keys exported, and afterwards the record layer that carries SCTP (RFC 8261).
//
// The context has no socket: the network loop queues received datagrams with DtlsInput and the
// context transmits through the callback given to DtlsSetup. After DtlsSetup only the session's
// network thread uses a context.
#pragma once

#include "rtc/srtp/srtp_keys.h"

#include <cstddef>
#include <cstdint>

struct DtlsContext;

// Sends one datagram to the selected ICE pair: bytes sent, or negative on failure.
using DtlsTransmitFn = int (*)(void* userData, const std::uint8_t* data, std::size_t length);

// Datagrams above this are ignored.
constexpr std::size_t kDtlsMaxDatagramBytes = 2048;
// Buffer size for DtlsRead: one decrypted record always fits.
constexpr std::size_t kDtlsReadBufferBytes = 1600;
// The largest application write ever taken (a full Ethernet payload).
constexpr std::size_t kDtlsMaxWriteBytes = 1500;
// The path MTU the record layer is cut for (RFC 8261 section 5: SCTP sizes its packets below it).
constexpr std::uint16_t kDtlsMtuBytes = 1200;

// Allocates the context and makes the certificate; null on any failure.
DtlsContext* DtlsContextCreate();
// Wipes the secrets and frees everything; null is ignored.
void DtlsContextFree(DtlsContext* context);

// "AB:CD:..." (SHA-256 of the own certificate, 95 characters); "" for a null context.
const char* DtlsGetFingerprint(const DtlsContext* context);

// Configures the server (isServer must be nonzero) that accepts only a peer whose certificate
// has the expected SHA-256 fingerprint (compared case-insensitively). 0 or -1.
int DtlsSetup(DtlsContext* context, int isServer, const char* expectedFingerprint, DtlsTransmitFn transmit,
              void* transmitUserData);

// Queues one received datagram and drives the handshake.
// -1 not usable; 0 ignored, consumed or in progress; 1 handshake completed and *keys filled;
// 2 handshake already done (application records are waiting for DtlsRead); below -1 as
// DtlsHandshakeStep.
int DtlsInput(DtlsContext* context, const std::uint8_t* datagram, std::size_t length, RtcSrtpKeys* keys);

// 1 completed (keys filled); 0 in progress or already done; -1 not usable; -2 handshake error;
// -3 no peer certificate; -4 no expected fingerprint or a mismatch; -5 SRTP profile other than
// SRTP_AES128_CM_HMAC_SHA1_80; -6 no exported master secret; -7 exporter failure.
// Every result below -1 leaves the context failed.
int DtlsHandshakeStep(DtlsContext* context, RtcSrtpKeys* keys);

// Retransmits the last flight when its timer expired (RFC 6347 section 4.2.4); the result of
// DtlsHandshakeStep then, else 0. Called by the loop every 25 ms during the handshake.
int DtlsTimerStep(DtlsContext* context, RtcSrtpKeys* keys);

// One decrypted application record: its length; 0 nothing ready; -1 not usable; -10 the peer
// sent close_notify; -11 any other read error (both leave the context failed).
int DtlsRead(DtlsContext* context, std::uint8_t* buffer, std::size_t capacity);

// Writes one record. The length written; -1 refused (not usable, empty, or longer than
// DtlsMaxWritePayload) or a write error; 0 while an earlier write is still blocked (the packet is
// not taken). A blocked write is reported as written and completed by DtlsFlushPending.
int DtlsWrite(DtlsContext* context, const std::uint8_t* packet, std::size_t length);

// 1 nothing pending or it went out; 0 still blocked; -1 not usable or a write error.
int DtlsFlushPending(DtlsContext* context);

// True while received datagrams wait in the receive ring.
bool DtlsHasQueuedInput(const DtlsContext* context);

// The largest packet DtlsWrite takes: mbedTLS's maximum outgoing record payload for the MTU and
// the negotiated suite (1,163 bytes at MTU 1,200 with AES-128-GCM), at most kDtlsMaxWriteBytes.
// 0 until the handshake is done, since the record expansion is only known then.
std::size_t DtlsMaxWritePayload(const DtlsContext* context);
