// The panel window's timers: periodic refreshes, the end of "Copied" states, the update checks,
// the 8 ms animation tick, the footer spinner, the rows' cooldowns and wake results.
#include <algorithm>
#include <cmath>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/popups/vdd_dialog.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// A one-shot "Copied" state ends: its flag off, the timer gone, the texts refreshed.
void EndCopiedState(HWND window, UINT_PTR timerId, bool& flag) {
  flag = false;
  // Timers set with SetTimer repeat, so without this the state would be ended again and again.
  KillTimer(window, timerId);
  RefreshPanelView(false);
}

// Moves value toward target by the eased step; true when it was already there.
bool Ease(float& value, float target, float snapDistance, double keep) {
  const float distance = target - value;
  // Close enough lands exactly on the target. Without the snap the steps would only get smaller
  // and the animation timer would run on.
  if (std::fabs(distance) < snapDistance) {
    value = target;
    return true;
  }
  // keep is the share of the distance left after the step: with 48 to go and keep at 0.75, the
  // value moves by 12.
  value += static_cast<float>(distance * (1.0 - keep));
  return false;
}

// Moves the header height and the two switch positions by the time that really passed, so their
// speed does not depend on how punctually the timer fires.
void AnimationStep(HWND window) {
  PanelState& panel = Panel();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // Used when there is no earlier tick to measure from: one frame at 60 Hz.
  double dt = 1.0 / 60.0;
  if (panel.counterFrequency > 0 && panel.lastTick != 0) {
    dt = static_cast<double>(now.QuadPart - panel.lastTick) / static_cast<double>(panel.counterFrequency);
  }
  // Bounds the step after a pause. A gap of 2 s counts as 0.05 s, which leaves exp(-1.1), about a
  // third, of the header's distance instead of jumping to the end.
  dt = std::clamp(dt, 0.001, 0.05);
  panel.lastTick = now.QuadPart;
  // The exponential makes the result independent of the tick rate: two steps of 8 ms leave the
  // same distance as one of 16 ms, about 0.70 of it here.
  const double a = std::exp(-22 * dt);
  const double b = std::exp(-26 * dt);
  // The three results are stored first so that each value moves on every tick; calls joined by &&
  // would stop at the first one still moving.
  const bool headerSettled = Ease(panel.headerHeight, panel.headerTarget, 0.5f, a);
  const bool toggleSettled = Ease(panel.togglePos, panel.status.direct.enabled ? 1.0f : 0.0f, 0.01f, b);
  const bool tabSettled = Ease(panel.tabPos, panel.shareTab == 1 ? 1.0f : 0.0f, 0.01f, b);
  if (MaxScroll() < panel.scroll) {
    LayoutPanel();
  } else {
    LayoutScrollBand();
    InvalidateRect(window, nullptr, FALSE);
  }
  if (headerSettled && toggleSettled && tabSettled) KillTimer(window, kAnimationTimer);
}

// Re-arms `timerId` for the nearest deadline still ahead (plus 50 ms), or kills it.
template <typename Map, typename Deadline>
void ArmForNearest(HWND window, UINT_PTR timerId, const Map& entries, Deadline deadlineOf) {
  const ULONGLONG now = GetTickCount64();
  ULONGLONG nearest = 0;
  for (const auto& [key, value] : entries) {
    const ULONGLONG deadline = deadlineOf(value);
    // Deadlines already past are skipped, and 0 stands for none found so far.
    if (deadline > now && (nearest == 0 || deadline < nearest)) nearest = deadline;
  }
  if (nearest == 0) {
    KillTimer(window, timerId);
  } else {
    // The extra 50 ms let the tick land after the deadline, so the entry counts as expired there.
    // At 10000, with deadlines 9500, 14000 and 15000, the wait is 4050 ms.
    SetTimer(window, timerId, static_cast<UINT>(nearest - now + 50), nullptr);
  }
}

void CooldownTick(HWND window) {
  PanelState& panel = Panel();
  const ULONGLONG now = GetTickCount64();
  std::erase_if(panel.peerCooldowns, [now](const auto& entry) { return entry.second <= now; });
  // Runs after the erase and sets the wait for the next deadline, so the ticks form a chain that
  // ends with the last entry.
  ArmCooldownTimer(window);
  InvalidatePanelRows();
}

void WakeResultTick(HWND window) {
  PanelState& panel = Panel();
  const ULONGLONG now = GetTickCount64();
  bool succeeded = false;
  // The predicate also notes whether an expiring result was a success, because the entry is gone
  // afterwards.
  std::erase_if(panel.wakeResults, [now, &succeeded](const auto& entry) {
    if (entry.second.deadlineMs > now) return false;
    succeeded = succeeded || !entry.second.failed;
    return true;
  });
  ArmWakeResultTimer(window);
  InvalidatePanelRows();
  // The end of a successful wake asks for a new peers round, so the list can catch up with the
  // device; expired failures alone ask for none.
  if (succeeded) RequestPeersRefresh(false);
}

}  // namespace

void ArmCooldownTimer(HWND window) {
  ArmForNearest(window, kCooldownTimer, Panel().peerCooldowns, [](std::uint64_t deadline) { return deadline; });
}

void ArmWakeResultTimer(HWND window) {
  ArmForNearest(window, kWakeResultTimer, Panel().wakeResults,
                [](const WakeResult& result) { return result.deadlineMs; });
}

// The status, peers and daily timers repeat until the window is destroyed. The others are killed
// or set anew while their tick is handled.
void PanelOnTimer(HWND window, UINT_PTR timerId) {
  PanelState& panel = Panel();
  switch (timerId) {
    case kStatusTimer:
      RequestStatusRefresh();
      break;
    case kShareCopiedTimer:
      EndCopiedState(window, timerId, panel.shareLinkCopied);
      break;
    case kPeersTimer:
      RequestPeersRefresh(true);
      break;
    case kDirectCopiedTimer:
      EndCopiedState(window, timerId, panel.directLinkCopied);
      break;
    case kStartUpdateTimer: {
      KillTimer(window, timerId);
      // Only "--show-vdd-guide" opens the driver dialog; no update check runs in its place.
      if (panel.guideFlag) {
        panel.guideFlag = false;
        ShowVddDialog();
        break;
      }
      // Read before the flags are cleared, so a start flag counts once. A start without flags
      // comes here too and gets the silent check.
      const bool explicitCheck = panel.explicitCheckFlag;
      panel.explicitCheckFlag = false;
      panel.silentCheckFlag = false;
      StartPanelUpdateCheck(explicitCheck);
      break;
    }
    case kDailyUpdateTimer:
      StartPanelUpdateCheck(false);
      break;
    case kAnimationTimer:
      AnimationStep(window);
      break;
    case kSpinnerTimer:
      if (panel.status.update.state == "verifying" || panel.status.update.state == "installing") {
        // 12 degrees a tick make a full turn in 30 ticks; fmod keeps the angle below 360. The
        // timer stops itself once the state is neither of the two.
        panel.spinnerAngle = std::fmod(panel.spinnerAngle + 12.0f, 360.0f);
        InvalidatePanelControl(FooterVersion);
      } else {
        KillTimer(window, timerId);
      }
      break;
    case kCooldownTimer:
      CooldownTick(window);
      break;
    case kRowCopiedTimer:
      KillTimer(window, timerId);
      panel.copiedRowDns.clear();
      InvalidatePanelRows();
      break;
    case kTailscaleAiCopiedTimer:
      EndCopiedState(window, timerId, panel.tailscaleAiCopied);
      break;
    case kDirectAiCopiedTimer:
      EndCopiedState(window, timerId, panel.directAiCopied);
      break;
    case kWakeResultTimer:
      WakeResultTick(window);
      break;
    default:
      break;
  }
}

}  // namespace brindle
