// The panel window's timer ids.
#pragma once

#include "platform/base/win_types.h"

namespace brindle {

// Ids must differ within a window: setting a timer whose id is already running there replaces that
// timer instead of adding a second. The value 10 is not taken here.
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT_PTR kShareCopiedTimer = 2;
constexpr UINT_PTR kPeersTimer = 3;
constexpr UINT_PTR kDirectCopiedTimer = 4;
constexpr UINT_PTR kStartUpdateTimer = 5;
constexpr UINT_PTR kDailyUpdateTimer = 6;
constexpr UINT_PTR kAnimationTimer = 7;
constexpr UINT_PTR kSpinnerTimer = 8;
constexpr UINT_PTR kCooldownTimer = 9;
constexpr UINT_PTR kRowCopiedTimer = 11;
constexpr UINT_PTR kTailscaleAiCopiedTimer = 12;
constexpr UINT_PTR kDirectAiCopiedTimer = 13;
constexpr UINT_PTR kWakeResultTimer = 14;

}  // namespace brindle
