// The estimator's internal steps, shared by its three source files (feedback and bookkeeping,
// delay signals, rate control). Not for use outside the estimator.
#pragma once

#include "rtc/bwe/bandwidth_estimator.h"

// Delay signals (bwe_delay_signals.cpp).
void BweInterArrivalUpdate(BandwidthEstimator* e, std::int64_t sendUs, std::int64_t arrivalUs);
void BweTrendlineUpdate(BandwidthEstimator* e, double arrivalMs, double delayDeltaMs);
double BweTrendlineSlope(const BandwidthEstimator* e);
void BweDelayLevelUpdate(BandwidthEstimator* e, std::int64_t nowUs, std::int64_t oneWayDelayUs);

// Rates (bwe_rate_control.cpp).
void WindowedRate(const BweRateRing* ring, std::int64_t nowUs, std::int64_t windowUs, bool smooth, double* rate);
void BweRecordSentBytes(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t bytes);
void BweRecordAckedBytes(BandwidthEstimator* e, std::int64_t nowUs, std::uint64_t bytes);

// Predicates: all false while a rate they use is not yet measured.
bool BweLowSending(const BandwidthEstimator* e);
bool BweLightSending(const BandwidthEstimator* e);
bool BweHighDelayLimited(const BandwidthEstimator* e);
bool BweFreshDelay(const BandwidthEstimator* e, std::int64_t nowUs);
bool BweStaleHigh(const BandwidthEstimator* e, std::int64_t nowUs);

// Control (bwe_rate_control.cpp).
void BweDelayBasedUpdate(BandwidthEstimator* e, std::int64_t nowUs);
void BweLossBasedUpdate(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t received, std::uint32_t lost);
void BweUpdateTarget(BandwidthEstimator* e, std::int64_t nowUs);
// 1 with *target when the target is worth reporting, else 0.
int BweReportTarget(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t* target);
