// What drives the panel window besides input: its timers with the animation step, and the WM_APP
// messages through which the worker threads hand their results to the UI thread.
#pragma once

#include "panel/host_client/panel_records.h"
#include "platform/base/windef.h"

namespace brindle {

constexpr UINT kServiceResultMessage = 0x8000 + 3;      // wParam 1 install; lParam 0 or the failure code
constexpr UINT kUpdateCheckMessage = 0x8000 + 5;        // wParam 1 explicit; UpdateCheckResult*
constexpr UINT kUpdatePhaseMessage = 0x8000 + 6;        // wParam phase; lParam permille for the download
constexpr UINT kUpdateApplyMessage = 0x8000 + 7;        // UpdateApplyResult* or null
constexpr UINT kDriverPhaseMessage = 0x8000 + 9;        // wParam phase
constexpr UINT kDriverResultMessage = 0x8000 + 10;      // VddInstallResult* or null
constexpr UINT kExplicitCheckMessage = 0x8000 + 20;     // a second start with --check-updates
constexpr UINT kSilentCheckMessage = 0x8000 + 21;       // a second start with --check-updates-silent
constexpr UINT kAutomationInvokeMessage = 0x8000 + 22;  // wParam control id; std::u16string* row key (dns, else id) or null
constexpr UINT kWakeResultMessage = 0x8000 + 23;        // WakeResultRecord*

// WM_TIMER of the panel window.
void PanelOnTimer(HWND window, UINT_PTR timerId);
// Every message from WM_APP upward; the record in lParam is owned (and freed) here, and acted on
// only while the panel window exists.
LRESULT PanelOnAppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timers 9 and 14 for the nearest cooldown or wake-result deadline still ahead, plus 50 ms;
// killed when none is left.
void ArmCooldownTimer(HWND window);
void ArmWakeResultTimer(HWND window);

// Merge a worker's result into the panel state.
void ApplyStatusSnapshot(PanelStatus status);
void ApplyPeersResult(const PeersRoundRecord& record, bool final);

}  // namespace brindle
