// usrsctp (an independent SCTP stack, the one browsers embed) as the browser side of a data
// channel, joined to our association through an in-memory link that can drop, duplicate and
// reorder packets. Shared by the interoperability tests and the benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <usrsctp.h>

#include "rtc/sctp/sctp_association.h"

struct LinkImpairment {
  double drop = 0;
  double duplicate = 0;
  double reorder = 0;
  uint32_t delayMs = 0;  // one way, on the link's clock
};

struct LinkMessage {
  uint16_t streamId;
  uint32_t ppid;
  std::string data;
  uint64_t atUs;  // when it was delivered, on the link's clock
};

class UsrsctpLink {
 public:
  // Simulated time advances 1 ms per Step; real time follows the steady clock. usrsctp stamps
  // its chunks with the real clock and only retransmits those older than an RTO by it, so runs
  // with loss need real time.
  UsrsctpLink(LinkImpairment impairment, uint32_t seed, int32_t dtlsLimit, bool realClock);
  ~UsrsctpLink();
  UsrsctpLink(const UsrsctpLink&) = delete;
  UsrsctpLink& operator=(const UsrsctpLink&) = delete;

  // Runs until both ends are established and the channel opened by usrsctp with DCEP is
  // acknowledged, for at most maxMs on the link's clock.
  bool Open(uint16_t streamId, const std::string& label, uint64_t maxMs);
  // One round: packets both ways, then both stacks' timers.
  void Step();
  // Queues one message at usrsctp (binary, or the empty-binary PPID); false while its buffer is full.
  bool PeerSend(uint16_t streamId, const std::string& data);

  uint64_t NowUs() const;
  SctpAssociation* host() const { return host_; }

  std::vector<LinkMessage> hostReceived;
  std::vector<LinkMessage> peerReceived;
  std::vector<std::string> hostOpens;
  // Every packet that crossed the link (before impairment), and whether the host sent it.
  std::vector<std::pair<bool, std::string>> captured;
  bool capture = false;
  size_t largestHostPacket = 0;
  // Time spent inside each stack's calls (packets in, timers, the peer's sends), microseconds.
  double hostUs = 0;
  double peerUs = 0;

 private:
  static int HostOutput(void* self, const uint8_t* packet, int32_t length);
  static int32_t HostPacketLimit(void* self);
  static void HostOpen(void* self, uint16_t streamId, const char* label);
  static void HostMessage(void* self, uint16_t streamId, uint32_t ppid, const uint8_t* data, uint32_t length);
  static int PeerOutput(void* addr, void* buffer, size_t length, uint8_t tos, uint8_t setDf);
  static int PeerReceive(struct socket* sock, union sctp_sockstore addr, void* data, size_t length,
                         struct sctp_rcvinfo info, int flags, void* self);
  struct Delayed {
    uint64_t dueUs;
    std::string packet;
  };
  // Moves the new packets of one direction onto the wire and takes off those whose delay is over.
  void Transmit(std::vector<std::string>& sent, std::vector<Delayed>& wire, std::vector<std::string>* arrived);
  void Deliver(std::vector<std::string>& batch, bool toHost);

  LinkImpairment impairment_;
  std::mt19937 random_;
  int32_t dtlsLimit_;
  bool realClock_;
  uint64_t simulatedUs_ = 0;
  uint64_t startUs_ = 0;
  uint64_t lastTimerUs_ = 0;
  SctpAssociation* host_ = nullptr;
  struct socket* peer_ = nullptr;
  std::vector<std::string> toHost_;
  std::vector<std::string> toPeer_;
  std::vector<std::string> heldToHost_;
  std::vector<std::string> heldToPeer_;
  std::vector<Delayed> wireToHost_;
  std::vector<Delayed> wireToPeer_;
  std::string peerPartial_;
};

// Writes packets as raw IPv4 (protocol 132) frames so that a dissector can read them.
bool WriteSctpPcap(const std::string& path, const std::vector<std::pair<bool, std::string>>& packets);
