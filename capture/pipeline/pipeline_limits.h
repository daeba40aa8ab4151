// The capture pipeline's limits, each with the reason it has its value.
#pragma once

#include <chrono>
#include <cstdint>

namespace brindle {

// Below this no encoder makes a watchable picture; the session's estimator may ask for less.
constexpr std::int32_t kMinPipelineBitrate = 300000;
// How long a display switch waits for the worker to open the new display and its encoder
// (a cold hardware encoder probe takes about a second).
constexpr std::chrono::milliseconds kDisplaySwitchWait{5000};
// Consecutive failed attempts after which the pipeline gives up and tells the session.
constexpr int kMaxCaptureFailures = 15;
// The pause after a failed attempt, so that a broken display does not spin a core.
constexpr std::chrono::milliseconds kFailedAttemptDelay{150};
// A worker that could not reach the input desktop retries this often, this many more times.
constexpr std::chrono::milliseconds kAttachRetryDelay{25};
constexpr int kAttachRetries = 3;
// Restarts beyond this many in a row count as failures: a desktop flipping for ever is broken.
constexpr int kFreeRestarts = 5;
// The first frame of a session may take a while (duplication starts with a full image).
constexpr int kFirstFrameWaitMs = 100;
// Once frames flow one capture call never waits longer than this, so pacing stays accurate.
constexpr int kMaxCaptureWaitMs = 16;

}  // namespace brindle
