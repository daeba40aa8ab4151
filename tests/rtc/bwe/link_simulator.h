// Deterministic link simulator for the estimator: a bottleneck queue with a rate, a one-way
// delay, jitter and random loss, and a receiver that answers with real transport-wide feedback
// packets every 50 ms. Time is whatever the caller says; nothing sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct LinkConfig {
  double rateBps = 5000000;
  std::int64_t oneWayDelayUs = 20000;
  std::int64_t jitterUs = 0;
  double lossRate = 0;
  std::int64_t queueLimitUs = 400000;  // tail drop beyond this much queued time
  std::uint32_t seed = 1;
};

struct LinkPacketRecord {
  std::int64_t sendUs;
  double queueDelayMs;
};

class LinkSimulator {
 public:
  explicit LinkSimulator(const LinkConfig& config);

  LinkConfig& config() { return config_; }
  // One packet with a transport-wide sequence number leaves the sender at sendUs.
  void Send(std::uint16_t transportSeq, std::uint32_t bytes, std::int64_t sendUs);
  // Runs the receiver up to nowUs and hands back the feedback packets that reach the sender by then.
  void Advance(std::int64_t nowUs, std::vector<std::vector<std::uint8_t>>* feedback);
  // Time a packet sent now would wait in the bottleneck queue.
  double QueueingDelayMs(std::int64_t nowUs) const;
  std::uint64_t deliveredBytes() const { return deliveredBytes_; }
  const std::vector<LinkPacketRecord>& packets() const { return packets_; }

 private:
  struct InFlight {
    std::int64_t seq;  // unwrapped
    std::int64_t arrivalUs;
    std::uint32_t bytes;
  };
  struct PendingFeedback {
    std::int64_t deliverUs;
    std::vector<std::uint8_t> packet;
  };

  double NextRandom();
  void EmitFeedback(std::int64_t atUs);

  LinkConfig config_;
  std::uint64_t rng_;
  std::int64_t lastSeq_ = -1;
  std::int64_t queueFreeUs_ = 0;  // when the bottleneck finishes what it holds
  std::int64_t lastArrivalUs_ = 0;
  std::deque<InFlight> inFlight_;
  std::deque<InFlight> arrived_;
  std::int64_t nextReportSeq_ = -1;
  std::int64_t nextFeedbackUs_ = 0;
  std::uint8_t feedbackCount_ = 0;
  std::deque<PendingFeedback> feedback_;
  std::uint64_t deliveredBytes_ = 0;
  std::vector<LinkPacketRecord> packets_;
};
