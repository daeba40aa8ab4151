/*
 * Turns the current status snapshot into control texts, visibility, QR codes, timers and repaints.
 * RefreshPanelView compares the snapshot with a cache of what was last shown, so that costly work
 * such as QR encoding, typography and layout runs only on a change. It fills in texts and row
 * records first and lays out near the end, because layout measures those texts and needs those
 * records. StartPanelAnimation then either runs the animation timer or settles the header values
 * on their targets.
 */
#include "panel/controls/panel_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/file_version.h"
#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "platform/comctl32/commctrl.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// What the view showed last.
struct ViewCache {
  // While false, the comparisons in RefreshPanelView that test it count as changed, whatever the
  // other fields hold.
  bool valid = false;
  std::string language;
  std::u16string url;
  std::u16string directLink;
  // No real count is -1, so the first refresh sizes the window even with no devices.
  int peerCount = -1;
  bool updateBusy = false;
  std::string updateState;
  double progress = -1;
  bool launchAtLogin = false;
  bool remoteUnlock = false;
  bool tailscaleReady = false;
  bool directReady = false;
  int tab = -1;
  bool directEnabled = false;
  bool subtitleWarning = false;
  bool directWarning = false;
  // Zero matches neither polling period, so the status timer is started on the first refresh.
  UINT statusPeriodMs = 0;
  std::u16string chipText;
  std::u16string footerTooltip;
};

ViewCache& Cache() {
  static ViewCache cache;
  return cache;
}

std::u16string WithCount(int id, int n) { return ReplaceAll(PanelString(id), u"{n}", Utf8ToWide(std::to_string(n))); }

std::u16string ChipText() {
  const PanelState& panel = Panel();
  const PanelStatus& status = panel.status;
  if (!panel.firstStatusApplied) return PanelString(4);
  // One working route is enough: an error on the other does not take the chip out of its ready
  // state.
  const bool ready =
      (!status.url.empty() && status.networkError.empty()) || (status.direct.enabled && status.direct.error.empty());
  if (!ready) return PanelString(5);
  if (status.displays > 0 && status.connections > 0) return WithCount(8, status.connections);
  return PanelString(status.displays > 0 ? 7 : 6);
}

// Goes from the broadest condition to the narrowest: no status yet, a failed status, a missing
// link with its cause, then a working link. The raw error text is shown only when neither of the
// two special cases claims it.
std::u16string SubtitleText() {
  const PanelState& panel = Panel();
  const PanelStatus& status = panel.status;
  if (!panel.firstStatusApplied) return PanelString(11);
  if (!status.ok) return PanelString(12);
  if (status.url.empty()) {
    if (NeedsHttpsCertificates()) return PanelString(73);
    if (IsUnexpectedTailscaleIssue()) return PanelString(98);
    if (!status.networkError.empty()) return status.networkError;
    return PanelString(14);
  }
  return PanelString(status.displays > 0 ? 13 : 15);
}

// Holds the texts that depend on the language alone, so they are set only when it changes. Texts
// that also depend on state are set on each refresh.
void SetLanguageTexts() {
  SetPanelControlText(ShareTitle, PanelString(9));
  SetPanelControlText(TsOpenConsole, PanelString(74));
  SetPanelControlText(DevicesTitle, PanelString(27));
  SetPanelControlText(RemoteUnlock, PanelString(38));
  SetPanelControlText(LaunchAtLogin, PanelString(40));
  SetPanelControlText(DirNoInterface, PanelString(86));
  SetTooltipText(RemoteUnlock, PanelString(39));
  SetTooltipText(DirPortPill, PanelString(21));
  SetTooltipText(DirResetBtn, PanelString(25));
}

// Decides visibility and enabled state together from the selected tab and the status. The setters
// ignore equal values, so running this on each refresh repaints only what changed.
void SetVisibility(bool narrow) {
  const PanelState& panel = Panel();
  const PanelStatus& status = panel.status;
  const bool t = panel.shareTab == 0;
  const bool d = panel.shareTab == 1;
  const bool e = d && status.direct.enabled;
  const bool k = status.direct.error.empty();
  const bool hasUrl = !status.url.empty();
  const auto show = [](int id, bool visible, bool enabled) {
    SetPanelControlVisible(id, visible);
    SetPanelControlEnabled(id, enabled);
  };
  show(DeviceName, t, true);
  show(ShareSubtitle, t, true);
  show(CopyLink, t && hasUrl, hasUrl);
  // The symbol size is tested as well as the link, so a link without an encoded symbol leaves no
  // empty code on screen. A narrow panel gives the space to the texts.
  show(ShareQr, t && hasUrl && !narrow && QrSymbolSize(&panel.shareQr) > 0, hasUrl);
  show(TsOpenConsole, t && NeedsHttpsCertificates(), t && NeedsHttpsCertificates());
  show(TsCopyAiBtn, t && IsUnexpectedTailscaleIssue(), t && IsUnexpectedTailscaleIssue());
  show(DirTitle, d, true);
  show(DirSubtitle, d, true);
  show(DirToggle, d, status.ok);
  show(DirCopyAiBtn, d && !k, d && !k);
  show(DirPortPill, e, status.ok);
  show(DirAddrCombo, e && !status.direct.addresses.empty(), true);
  show(DirNoInterface, e && status.direct.addresses.empty(), true);
  // Stays visible but disabled when there is no address to copy.
  show(DirCopyBtn, e, e && !SelectedDirectAddressUrl().empty());
  show(DirResetBtn, e, e && status.ok);
  show(DirQr, e && QrSymbolSize(&panel.directQr) > 0, e && QrSymbolSize(&panel.directQr) > 0);
  show(DevicesPlaceholder, panel.peers.empty(), true);
  // Disabled while a change is still pending, so a second one cannot be started from this control
  // meanwhile.
  show(LaunchAtLogin, true, status.ok && !panel.loginPending);
  show(RemoteUnlock, true, !panel.serviceWorkerRunning);
}

}  // namespace

void ResetPanelViewCache() { Cache() = ViewCache{}; }

std::u16string SelectedDirectAddressUrl() {
  const auto& addresses = Panel().status.direct.addresses;
  if (addresses.empty()) return {};
  // The stored index can be out of date when the address list has become shorter, so it is clamped
  // on reading too.
  const int index = std::clamp(Panel().selectedAddress, 0, static_cast<int>(addresses.size()) - 1);
  const PanelDirectAddress& address = addresses[index];
  return address.shareUrl.empty() ? address.url : address.shareUrl;
}

std::u16string FooterTooltipText() {
  const PanelState& panel = Panel();
  const PanelUpdateStatus& update = panel.status.update;
  if (update.state == "available" || update.state == "error") {
    std::string version = update.available;
    // The status may lack a version, in which case the result of the last update check supplies
    // it. If both are empty, the text goes without the parenthesis.
    if (version.empty() && panel.updateCheckResult) version = panel.updateCheckResult->version;
    std::u16string text = PanelString(43);
    if (!version.empty()) text += u" (v" + Utf8ToWide(version) + u")";
    return text;
  }
  if (update.state == "downloading") return PanelString(46);
  if (update.state == "verifying") return PanelString(47);
  if (update.state == "installing") return PanelString(48);
  return PanelString(42);
}

void SetTooltipText(int toolId, const std::u16string& text) {
  PanelState& panel = Panel();
  if (panel.tooltip == nullptr) return;
  // TOOLINFOW takes a mutable pointer, hence the copy. SendMessageW returns only after the message
  // is handled, so the copy lives long enough.
  std::u16string copy = text;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = panel.window;
  tool.uId = static_cast<UINT_PTR>(toolId);
  tool.lpszText = copy.data();
  SendMessageW(panel.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void RefreshPanelView(bool forceLayout) {
  PanelState& panel = Panel();
  if (panel.window == nullptr) return;
  ViewCache& cache = Cache();
  const PanelStatus& status = panel.status;
  bool layout = forceLayout;

  // Runs before anything is measured, because the text formats and the label widths both feed the
  // layout.
  if (!cache.valid || cache.language != status.language) {
    InitPanelTypography();
    SetLanguageTexts();
    cache.language = status.language;
    layout = true;
  }

  if (!cache.valid || cache.url != status.url) {
    // A copied mark belongs to the old link. It is cleared here, ahead of the CopyLink text below,
    // which reads it.
    panel.shareLinkCopied = false;
    KillTimer(panel.window, kShareCopiedTimer);
    // Cleared first, so the old code does not survive when the new link is empty.
    panel.shareQr = QrSymbol{};
    if (!status.url.empty()) EncodeQrText(&panel.shareQr, WideToUtf8(status.url).c_str());
    cache.url = status.url;
    InvalidatePanelControl(ShareQr);
    layout = true;
  }

  SetPanelControlText(DeviceName, status.name.empty() ? PanelString(10) : status.name);
  SetPanelControlText(ShareSubtitle, SubtitleText());
  SetPanelControlText(CopyLink, PanelString(panel.shareLinkCopied ? 17 : 16));
  SetPanelControlText(TsCopyAiBtn, PanelString(panel.tailscaleAiCopied ? 76 : 75));
  SetPanelControlText(DirTitle, PanelString(18));
  SetPanelControlText(DirPortPill, u":" + Utf8ToWide(std::to_string(status.direct.port)));
  SetPanelControlText(DirSubtitle, !status.direct.error.empty() ? PanelString(97)
                                                                : PanelString(status.direct.enabled ? 20 : 19));
  SetPanelControlText(DirCopyAiBtn, PanelString(panel.directAiCopied ? 76 : 75));
  SetPanelControlText(DirCopyBtn, PanelString(panel.directLinkCopied ? 17 : 16));
  // With no address the index stays 0 and the chooser empty: there is no range to clamp to.
  const auto& addresses = status.direct.addresses;
  if (addresses.empty()) {
    panel.selectedAddress = 0;
    SetPanelControlText(DirAddrCombo, u"");
  } else {
    panel.selectedAddress = std::clamp(panel.selectedAddress, 0, static_cast<int>(addresses.size()) - 1);
    SetPanelControlText(DirAddrCombo, addresses[panel.selectedAddress].label);
  }
  // Follows the clamping of selectedAddress above. A disabled direct connection counts as an empty
  // link, which clears its code; no layout is needed, as the code's place does not depend on the
  // link.
  const std::u16string directLink = status.direct.enabled ? SelectedDirectAddressUrl() : std::u16string();
  if (!cache.valid || directLink != cache.directLink) {
    panel.directQr = QrSymbol{};
    if (!directLink.empty()) EncodeQrText(&panel.directQr, WideToUtf8(directLink).c_str());
    cache.directLink = directLink;
    InvalidatePanelControl(DirQr);
  }

  // Has to follow both encodings, since it reads the symbol sizes. The limit of 448 is the one
  // LayoutPanel uses for its narrow form.
  SetVisibility(PanelWidthDip() < 448);

  const std::u16string chip = ChipText();
  SetPanelControlText(StatusChip, chip);

  const int peerCount = static_cast<int>(panel.peers.size());
  // The rows need their records before LayoutPanel places them, because placing an id past the
  // table does nothing.
  ResizePanelControls(peerCount);
  // A first load still running takes precedence over a failed one, and a failed one over an empty
  // list.
  SetPanelControlText(DevicesPlaceholder, !panel.firstStatusApplied && panel.peersWorkerRunning ? PanelString(28)
                                          : panel.peersLoadFailed                               ? PanelString(87)
                                                                                                : PanelString(29));
  if (cache.peerCount != peerCount) {
    cache.peerCount = peerCount;
    AutosizePanel();
    layout = true;
  }

  SetPanelControlText(FooterVersion, u"v" + Utf8ToWide(GetFileVersionString()));
  const bool busy = panel.updateInstallRunning;
  if (!cache.valid || busy != cache.updateBusy || status.update.state != cache.updateState ||
      std::fabs(status.update.progress - cache.progress) >= 0.005) {
    // The state decides whether the footer version has its fixed or its measured width, so a new
    // state needs a layout. Progress alone only needs a repaint.
    if (cache.valid && cache.updateState != status.update.state) layout = true;
    cache.updateBusy = busy;
    cache.updateState = status.update.state;
    cache.progress = status.update.progress;
    InvalidatePanelControl(FooterVersion);
  }
  // Only these two states run the spinner timer; any other state stops it, also when it was not
  // running.
  if (status.update.state == "verifying" || status.update.state == "installing") {
    SetTimer(panel.window, kSpinnerTimer, 30, nullptr);
  } else {
    KillTimer(panel.window, kSpinnerTimer);
  }
  const std::u16string footerTooltip = FooterTooltipText();
  if (!cache.valid || footerTooltip != cache.footerTooltip) {
    SetTooltipText(FooterVersion, footerTooltip);
    cache.footerTooltip = footerTooltip;
  }

  // The values compared from here on are not part of the control records, so the setters cannot
  // notice a change and the repaint has to be requested here.
  if (!cache.valid || cache.launchAtLogin != status.launchAtLogin) InvalidatePanelControl(LaunchAtLogin);
  if (!cache.valid || cache.remoteUnlock != status.remoteUnlock) InvalidatePanelControl(RemoteUnlock);
  const bool tailscaleReady = !status.url.empty() && status.networkError.empty();
  const bool directReady = status.direct.enabled && status.direct.error.empty();
  // Switching tabs repaints both tab buttons, since one loses the selection and the other gains
  // it.
  if (!cache.valid || tailscaleReady != cache.tailscaleReady || panel.shareTab != cache.tab) {
    InvalidatePanelControl(TabTailscale);
  }
  if (!cache.valid || directReady != cache.directReady || panel.shareTab != cache.tab) InvalidatePanelControl(TabDirect);
  if (!cache.valid || status.direct.enabled != cache.directEnabled) InvalidatePanelControl(DirToggle);
  const bool subtitleWarning = status.url.empty() && !status.networkError.empty();
  const bool directWarning = !status.direct.error.empty();
  if (!cache.valid || subtitleWarning != cache.subtitleWarning) InvalidatePanelControl(ShareSubtitle);
  if (!cache.valid || directWarning != cache.directWarning) InvalidatePanelControl(DirSubtitle);
  if (cache.valid && panel.shareTab != cache.tab) layout = true;
  cache.launchAtLogin = status.launchAtLogin;
  cache.remoteUnlock = status.remoteUnlock;
  cache.tailscaleReady = tailscaleReady;
  cache.directReady = directReady;
  cache.tab = panel.shareTab;
  cache.directEnabled = status.direct.enabled;
  cache.subtitleWarning = subtitleWarning;
  cache.directWarning = directWarning;

  // A good status with neither a link nor an error means the outcome is still open, so it is
  // polled every 300 ms instead of every 2 seconds.
  const UINT period = status.ok && status.url.empty() && status.networkError.empty() ? 300 : 2000;
  // Setting a timer again restarts its countdown. Doing so on each refresh could keep pushing the
  // next poll back.
  if (period != cache.statusPeriodMs) {
    SetTimer(panel.window, kStatusTimer, period, nullptr);
    cache.statusPeriodMs = period;
  }

  const bool chipChanged = !cache.valid || chip != cache.chipText;
  cache.chipText = chip;
  // Set only after the last comparison, since all the blocks above read it to recognise a first
  // refresh.
  cache.valid = true;
  // Comes before the layout because it may resize the window or settle headerHeight, and both move
  // the controls.
  StartPanelAnimation();
  if (layout) LayoutPanel();
  if (chipChanged) {
    const RECT topBar{0, 0, ScaleDip(PanelWidthDip()), ScaleDip(48)};
    InvalidateRect(panel.window, &topBar, FALSE);
  }
}

void StartPanelAnimation() {
  PanelState& panel = Panel();
  const float target = HeaderHeightTarget();
  // The window is resized as soon as the target changes, while headerHeight itself still has to
  // move there.
  if (target != panel.headerTarget) {
    panel.headerTarget = target;
    AutosizePanel();
    LayoutPanel();
  }
  const float tabTarget = panel.shareTab == 1 ? 1.0f : 0.0f;
  const float toggleTarget = panel.status.direct.enabled ? 1.0f : 0.0f;
  // Tolerances end the animation: 0.01 for the two positions that run from 0 to 1, and half a DIP
  // for the height.
  const bool moving = std::fabs(panel.tabPos - tabTarget) >= 0.01f ||
                      std::fabs(panel.headerHeight - panel.headerTarget) >= 0.5f ||
                      std::fabs(panel.togglePos - toggleTarget) >= 0.01f;
  if (panel.window != nullptr && moving) {
    if (panel.counterFrequency == 0) {
      LARGE_INTEGER frequency{};
      QueryPerformanceFrequency(&frequency);
      panel.counterFrequency = frequency.QuadPart;
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Taken just before the timer starts, so the idle time since an earlier animation does not
    // count as elapsed.
    panel.lastTick = now.QuadPart;
    SetTimer(panel.window, kAnimationTimer, 8, nullptr);
    return;
  }
  // Removes the remainder below the tolerance. Without a window this is reached even far from the
  // target, as no timer could carry the values there.
  panel.headerHeight = panel.headerTarget;
  panel.togglePos = toggleTarget;
  if (panel.window != nullptr) KillTimer(panel.window, kAnimationTimer);
}

}  // namespace brindle
