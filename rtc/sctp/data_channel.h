// WebRTC data channels on the SCTP association: DCEP (RFC 8832) answered on the host's side, the
// PPID mapping (RFC 8831 section 8), fragmentation, reassembly and the primary channel on which
// the host sends. The browser opens every channel; the host never opens one.
#pragma once

#include <cstdint>

#include "rtc/sctp/sctp_association.h"

// Results of SctpSendMessage.
constexpr int kSctpMessageQueued = 0;
constexpr int kSctpMessageBadArguments = -1;
constexpr int kSctpMessageNoChannel = -2;
constexpr int kSctpMessageRingFull = -3;

// Queues one string message for the primary channel. Any thread.
int SctpSendMessage(SctpAssociation* association, const uint8_t* data, uint32_t length);
// 1 once a data channel is open, else 0. Any thread.
int SctpIsChannelOpen(const SctpAssociation* association);

// Network thread only: the message layer as the association's receive and send paths call it.
int SctpEnqueueOutgoing(SctpAssociation* association, uint64_t nowMs);
int SctpQueueDcepAck(SctpAssociation* association, uint16_t streamId, uint64_t nowMs);
void SctpReassemble(SctpAssociation* association, uint16_t streamId, uint16_t ssn, uint32_t ppid, uint8_t flags,
                    const uint8_t* data, uint32_t length, uint64_t nowMs);
void SctpDeliverMessage(SctpAssociation* association, uint16_t streamId, uint32_t ppid, const uint8_t* data,
                        uint32_t length, uint64_t nowMs);
