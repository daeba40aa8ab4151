// The panel's controller: every activation of a control (a click, Enter or Space on the focused
// control, a UI Automation invoke) ends in OnPanelCommand, on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/windef.h"

namespace brindle {

// What a wake worker posts with WM_APP+23: the row key (dns, else id), the outcome and its text.
struct WakeResultRecord {
  std::u16string key;
  bool ok = false;
  std::u16string message;
};

// Nothing for id 0 or a hidden or disabled control.
void OnPanelCommand(int id);

void ArmPeerCooldown(int row, std::uint64_t ms);
bool IsPeerCoolingDown(const std::u16string& dns);

// The share tab kept in HKCU "Software\Brindle" "ShareTab" (never with a custom host port).
int ReadShareTab();
void WriteShareTab();

// Moves the switch at once and sends the value; the host's answer or the next status corrects it.
void SetDirectEnabled(bool enabled);

// Copies to the clipboard; on success timerId 2, 4, 12 or 13 turns its "Copied" flag on for ms
// (0: no feedback). Failure shows UI string 88 and reports false, with no copied state.
bool CopyTextWithFeedback(const std::u16string& text, unsigned timerId, unsigned ms);
void CopyShareUrl();
// "Copy for AI" of the Tailscale (timer 12) or Direct Network (timer 13) problem.
void CopyTroubleshootText(const std::u16string& context, const std::u16string& error, const std::u16string& status,
                          unsigned timerId);

// Wake-on-LAN of an offline row through the host; the result comes back as WM_APP+23.
void StartPeerWake(int row);
void WakeWorker(HWND window, std::u16string key, std::string target, std::string language);

// --install-service or --uninstall-service elevated; posts WM_APP+3 with the exit code.
void ServiceInstallWorker(HWND window, bool install);

}  // namespace brindle
