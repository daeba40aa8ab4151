// OnPanelCommand and the actions behind the panel's own controls: the tabs and their registry
// value, the Direct Network switch, launch at login, remote unlock, the window buttons, the
// footer's update button and the device rows.
#include "panel/controller/panel_commands.h"

#include <thread>
#include <vector>

#include "foundation/text.h"
#include "panel/controller/browser_launch.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_view.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/popups/popup_menu.h"
#include "panel/popups/port_popover.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "platform/advapi32/winreg.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr char16_t kBrindleKey[] = u"Software\\Brindle";

void SelectTab(int tab) {
  PanelState& panel = Panel();
  if (panel.shareTab == tab) return;
  panel.shareTab = tab;
  WriteShareTab();
  DestroyPortPopover();
  RefreshPanelView(false);
}

// The address chooser: one item per Direct Network address, the selected one checked.
void ChooseDirectAddress() {
  PanelState& panel = Panel();
  constexpr int kFirstItem = 3000;
  const auto& addresses = panel.status.direct.addresses;
  std::vector<PopupMenuItem> items;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    items.push_back({kFirstItem + static_cast<int>(i), addresses[i].label, static_cast<int>(i) == panel.selectedAddress,
                     false});
  }
  const RECT anchor = PanelControlScreenRect(DirAddrCombo);
  const HWND window = panel.window;
  const int answer = ShowPopupMenu(window, anchor.left, anchor.bottom + ScaleDip(4), items);
  if (!IsWindow(window) || answer < kFirstItem || answer >= kFirstItem + static_cast<int>(items.size())) return;
  panel.selectedAddress = answer - kFirstItem;
  RefreshPanelView(false);
}

void OnUpdateButton() {
  PanelState& panel = Panel();
  const std::string& state = panel.status.update.state;
  if (panel.updateInstallRunning || state == "downloading" || state == "verifying" || state == "installing") return;
  if (state == "available" || state == "error") {
    StartPanelUpdateInstall();
  } else {
    StartPanelUpdateCheck(true);
  }
}

void OnRow(int row) {
  // A row past the list goes to OpenPeer, which ignores it.
  if (row < PanelPeerCount() && !GetPanelPeer(row).available) {
    StartPeerWake(row);
  } else {
    OpenPeer(row);
  }
}

std::u16string Flag(bool value) { return value ? u"true" : u"false"; }
std::u16string Number(long long value) { return Utf8ToWide(std::to_string(value)); }

void CopyTailscaleProblem() {
  const PanelStatus& status = Panel().status;
  if (status.networkError.empty()) return;
  CopyTroubleshootText(u"Tailscale host setup", status.networkError,
                       u"reachable=" + Flag(status.ok) + u", directEnabled=" + Flag(status.direct.enabled) +
                           u", directPort=" + Number(status.direct.port),
                       kTailscaleAiCopiedTimer);
}

void CopyDirectProblem() {
  const PanelStatus& status = Panel().status;
  if (status.direct.error.empty()) return;
  const std::u16string port = Number(status.direct.port);
  CopyTroubleshootText(u"Direct Network (port " + port + u")", status.direct.error,
                       u"enabled=" + Flag(status.direct.enabled) + u", port=" + port + u", interfaces=" +
                           Number(static_cast<long long>(status.direct.addresses.size())),
                       kDirectAiCopiedTimer);
}

}  // namespace

void OnPanelCommand(int id) {
  if (id == 0 || !IsPanelControlActive(id)) return;
  PanelState& panel = Panel();
  if (id >= FirstPeerRow) {
    OnRow(id - FirstPeerRow);
    return;
  }
  switch (id) {
    case LaunchAtLogin:
      panel.pendingLaunchAtLogin = !panel.status.launchAtLogin;
      panel.loginPending = true;
      RefreshPanelView(false);
      RequestStatusRefresh();
      break;
    case RemoteUnlock:
      panel.serviceWorkerRunning = true;
      RefreshPanelView(false);
      std::thread(ServiceInstallWorker, panel.window, !panel.status.remoteUnlock).detach();
      break;
    case CopyLink:
      CopyShareUrl();
      break;
    case DirCopyBtn:
      CopyTextWithFeedback(SelectedDirectAddressUrl(), kDirectCopiedTimer, 1600);
      break;
    case TabTailscale:
      SelectTab(0);
      break;
    case TabDirect:
      SelectTab(1);
      break;
    case DirToggle:
      SetDirectEnabled(!panel.status.direct.enabled);
      break;
    case DirResetBtn:
      PostDirectSettingsAsync("{\"rotateToken\":true}");
      break;
    case WinMinBtn:
      ShowWindow(panel.window, SW_MINIMIZE);
      break;
    case WinCloseBtn:
      PostMessageW(panel.window, WM_CLOSE, 0, 0);
      break;
    case FooterVersion:
      OnUpdateButton();
      break;
    case TsCopyAiBtn:
      CopyTailscaleProblem();
      break;
    case DirCopyAiBtn:
      CopyDirectProblem();
      break;
    case DirPortPill:
      ShowPortPopover();
      break;
    case DirAddrCombo:
      ChooseDirectAddress();
      break;
    case TsOpenConsole:
      if (!OpenUrlInBrowser(kTailscaleDnsAdminUrl, false)) {
        MessageBoxW(panel.window, PanelString(89).c_str(), PanelString(0).c_str(), MB_ICONWARNING);
      }
      break;
    default:
      break;
  }
}

void ArmPeerCooldown(int row, std::uint64_t ms) {
  PanelState& panel = Panel();
  if (row < 0 || row >= PanelPeerCount()) return;
  panel.peerCooldowns[GetPanelPeer(row).dns] = GetTickCount64() + ms;
  ArmCooldownTimer(panel.window);
  InvalidatePanelControl(FirstPeerRow + row);
}

bool IsPeerCoolingDown(const std::u16string& dns) {
  const auto& cooldowns = Panel().peerCooldowns;
  const auto found = cooldowns.find(dns);
  return found != cooldowns.end() && GetTickCount64() < found->second;
}

int ReadShareTab() {
  if (IsCustomHostPort()) return 0;
  char16_t value[32] = {};  // 64 bytes
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kBrindleKey, u"ShareTab", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return 0;
  }
  return CompareStringOrdinal(value, -1, u"direct", -1, TRUE) == CSTR_EQUAL ? 1 : 0;
}

void WriteShareTab() {
  if (IsCustomHostPort()) return;
  const std::u16string value = Panel().shareTab == 1 ? u"direct" : u"tailscale";
  RegSetKeyValueW(HKEY_CURRENT_USER, kBrindleKey, u"ShareTab", REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

void SetDirectEnabled(bool enabled) {
  PanelState& panel = Panel();
  panel.status.direct.enabled = enabled;
  panel.status.direct.error.clear();
  panel.pendingDirectEnabled = enabled;
  if (!enabled) DestroyPortPopover();
  RefreshPanelView(false);
  RequestDirectToggle();
}

}  // namespace brindle
