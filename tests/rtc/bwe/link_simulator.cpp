/*
 * Models one bottleneck in simulated time. Send decides a packet's fate at once, either dropping
 * it or computing its arrival from queue, service time, delay and jitter. Advance later moves
 * packets that are due to the receiver, builds feedback every 50 ms and returns it after the way
 * back. Callers must pass times that don't run backwards, since queues are read only from the
 * front.
 */
#include "tests/rtc/bwe/link_simulator.h"

#include <algorithm>

#include "tests/rtc/transport_feedback_writer.h"

namespace {

constexpr std::int64_t kFeedbackIntervalUs = 50000;
constexpr std::size_t kMaxStatusesPerFeedback = 4096;

}  // namespace

// The state depends only on the seed, so equal seeds and equal calls repeat the same losses and
// jitter.
LinkSimulator::LinkSimulator(const LinkConfig& config) : config_(config), rng_(config.seed * 2654435761u + 1) {}

double LinkSimulator::NextRandom() {
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  // The top 53 bits fill a double's precision and give a value from 0 up to, but not including, 1.
  return static_cast<double>(rng_ >> 11) / static_cast<double>(1ull << 53);
}

void LinkSimulator::Send(std::uint16_t transportSeq, std::uint32_t bytes, std::int64_t sendUs) {
  std::int64_t seq = transportSeq;
  if (lastSeq_ >= 0) {
    // Extends the 16-bit number to 64 bits by the signed distance from the highest so far. After
    // 65535, number 0 is a step of +1 and becomes 65536.
    std::int16_t step = static_cast<std::int16_t>(transportSeq - static_cast<std::uint16_t>(lastSeq_));
    seq = lastSeq_ + step;
  }
  lastSeq_ = std::max(lastSeq_, seq);
  // Set before any drop, so that a lost first packet is still reported.
  if (nextReportSeq_ < 0) nextReportSeq_ = seq;

  // A randomly lost packet takes no time at the bottleneck and leaves no packet record.
  if (config_.lossRate > 0 && NextRandom() < config_.lossRate) return;
  std::int64_t startUs = std::max(sendUs, queueFreeUs_);
  if (startUs - sendUs > config_.queueLimitUs) return;  // tail drop
  // Time on the wire at the current rate: 1,200 bytes at 5 Mbps take 1,920 us.
  std::int64_t serviceUs = static_cast<std::int64_t>(bytes * 8.0 * 1e6 / config_.rateBps);
  queueFreeUs_ = startUs + serviceUs;
  packets_.push_back({sendUs, static_cast<double>(startUs - sendUs) / 1000.0});
  std::int64_t jitter = config_.jitterUs > 0 ? static_cast<std::int64_t>(NextRandom() * config_.jitterUs) : 0;
  // The link keeps order: jitter delays a packet but never lets it overtake an earlier one.
  std::int64_t arrival = std::max(queueFreeUs_ + config_.oneWayDelayUs + jitter, lastArrivalUs_);
  lastArrivalUs_ = arrival;
  inFlight_.push_back({seq, arrival, bytes});
}

double LinkSimulator::QueueingDelayMs(std::int64_t nowUs) const {
  return static_cast<double>(std::max<std::int64_t>(0, queueFreeUs_ - nowUs)) / 1000.0;
}

void LinkSimulator::EmitFeedback(std::int64_t atUs) {
  if (arrived_.empty()) return;
  // Reports end at the newest arrival. Losses after it stay unreported until a later packet gets
  // through.
  std::int64_t highest = arrived_.back().seq;
  while (nextReportSeq_ <= highest) {
    std::int64_t count = std::min<std::int64_t>(highest - nextReportSeq_ + 1, kMaxStatusesPerFeedback);
    // All start as lost, and arrivals overwrite their own entries, so the gaps are the losses.
    std::vector<std::int64_t> arrivals(static_cast<std::size_t>(count), kFeedbackLost);
    while (!arrived_.empty() && arrived_.front().seq < nextReportSeq_ + count) {
      arrivals[static_cast<std::size_t>(arrived_.front().seq - nextReportSeq_)] = arrived_.front().arrivalUs;
      arrived_.pop_front();
    }
    feedback_.push_back({atUs + config_.oneWayDelayUs,
                         WriteTransportFeedback(0x11111111, 0x22222222, static_cast<std::uint16_t>(nextReportSeq_),
                                                arrivals, feedbackCount_++)});
    nextReportSeq_ += count;
  }
}

void LinkSimulator::Advance(std::int64_t nowUs, std::vector<std::vector<std::uint8_t>>* feedback) {
  if (nextFeedbackUs_ == 0) nextFeedbackUs_ = nowUs + kFeedbackIntervalUs;
  while (nextFeedbackUs_ <= nowUs) {
    // The limit is the feedback time, not nowUs, so a packet arriving after it goes into the next
    // report even when one call covers several intervals.
    while (!inFlight_.empty() && inFlight_.front().arrivalUs <= nextFeedbackUs_) {
      deliveredBytes_ += inFlight_.front().bytes;
      arrived_.push_back(inFlight_.front());
      inFlight_.pop_front();
    }
    EmitFeedback(nextFeedbackUs_);
    nextFeedbackUs_ += kFeedbackIntervalUs;
  }
  while (!feedback_.empty() && feedback_.front().deliverUs <= nowUs) {
    feedback->push_back(std::move(feedback_.front().packet));
    feedback_.pop_front();
  }
}
