// Test-side writer of transport-wide congestion feedback (RTCP PT 205 FMT 15), playing the
// browser's receiver: statuses as run-length or two-bit vector chunks, deltas in 250 us.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::int64_t kFeedbackLost = -1;

// arrivalUs[i] is the arrival time of sequence number base + i, or kFeedbackLost.
// Arrival times must not go backwards by more than a signed 16-bit delta allows.
std::vector<std::uint8_t> WriteTransportFeedback(std::uint32_t senderSsrc, std::uint32_t mediaSsrc,
                                                 std::uint16_t baseSeq, const std::vector<std::int64_t>& arrivalUs,
                                                 std::uint8_t feedbackCount);
