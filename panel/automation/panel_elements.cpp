/*
 * Works out how the panel's controls appear to UI Automation, from the control table, the device
 * list and the panel state. Nothing is stored here, so an answer reflects the panel at the time of
 * the call. VisibleElementOrder decides which controls take part and in what sequence; the other
 * functions look up one trait by control id. Device rows are checked with IsExistingRow before
 * their device is read.
 */
#include "panel/automation/panel_elements.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "platform/uiautomationcore/uiautomationcore.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kPeerNameString = 36;      // "Connect to {name}, online"
constexpr int kPeerLastSeenString = 37;  // "Connect to {name}, last seen online"
constexpr int kDirectTitleString = 18;
constexpr int kResetString = 25;

// Empty when the two do not overlap.
bool Clip(RECT& rect, const RECT& limit) {
  // {0,50,100,90} limited to {0,60,80,200} becomes {0,60,80,90}. Rectangles that do not meet come
  // out with right <= left or bottom <= top, which the test below catches.
  rect = {std::max(rect.left, limit.left), std::max(rect.top, limit.top), std::min(rect.right, limit.right),
          std::min(rect.bottom, limit.bottom)};
  if (rect.right > rect.left && rect.bottom > rect.top) return true;
  rect = {};
  return false;
}

}  // namespace

// The guard for GetPanelPeer: with 3 devices it accepts FirstPeerRow to FirstPeerRow + 2.
bool IsExistingRow(int id) { return id >= FirstPeerRow && id - FirstPeerRow < PanelPeerCount(); }

std::vector<int> VisibleElementOrder() {
  std::vector<int> order = BuildFocusOrder();
  std::erase_if(order, [](int id) { return (id >= FirstPeerRow && !IsExistingRow(id)) || !GetPanelControl(id).visible; });
  return order;
}

// Fixed literals, separate from the displayed texts, because tools find controls by these ids.
// Changing one breaks whatever looks for it.
std::u16string ElementAutomationId(int id) {
  switch (id) {
    case CopyLink: return u"Copy";
    case LaunchAtLogin: return u"Login";
    case RemoteUnlock: return u"RemoteUnlock";
    case TabTailscale: return u"TabTailscale";
    case TabDirect: return u"TabDirect";
    case DirToggle: return u"DirToggle";
    case DirPortPill: return u"DirPortPill";
    case DirAddrCombo: return u"DirAddrCombo";
    case DirCopyBtn: return u"DirCopyBtn";
    case DirResetBtn: return u"DirResetBtn";
    case WinMinBtn: return u"WinMinBtn";
    case WinCloseBtn: return u"WinCloseBtn";
    case FooterVersion: return u"FooterVersion";
    case TsOpenConsole: return u"TsOpenConsole";
    case TsCopyAiBtn: return u"TsCopyAiBtn";
    case DirCopyAiBtn: return u"DirCopyAiBtn";
    default: break;
  }
  // A row without a dns (an id-only peer) is named by its control id, as its runtime id is, so
  // that two such rows never share one AutomationId.
  if (IsExistingRow(id) && !GetPanelPeer(id - FirstPeerRow).dns.empty()) {
    return u"Peer:" + GetPanelPeer(id - FirstPeerRow).dns;
  }
  return u"Control" + Utf8ToWide(std::to_string(id));
}

std::u16string ElementAccessibleName(int id) {
  switch (id) {
    case TabTailscale: return u"Tailscale";
    case TabDirect: return u"LAN / VPN";
    case DirToggle: return PanelString(kDirectTitleString);
    case DirResetBtn: return PanelString(kResetString);
    case WinMinBtn: return u"Minimize";
    case WinCloseBtn: return u"Close";
    default: break;
  }
  if (IsExistingRow(id)) {
    const PanelPeer& peer = GetPanelPeer(id - FirstPeerRow);
    // "online" only for a row that is available, from a list that loaded.
    const bool lastSeen = Panel().peersLoadFailed || !peer.available;
    return ReplaceAll(PanelString(lastSeen ? kPeerLastSeenString : kPeerNameString), u"{name}", peer.name);
  }
  const std::u16string& text = GetPanelControl(id).text;
  // Falls back to the AutomationId, so a control without text still has a name.
  return text.empty() ? ElementAutomationId(id) : text;
}

int ElementControlType(int id) {
  if (id == TabTailscale || id == TabDirect) return UIA_TabItemControlTypeId;
  if (IsToggleElement(id)) return UIA_CheckBoxControlTypeId;
  return UIA_ButtonControlTypeId;
}

// The control type, QueryInterface and GetPatternProvider all depend on this list. An id added
// here also needs its own state in get_ToggleState, whose last case would otherwise answer for it.
bool IsToggleElement(int id) { return id == LaunchAtLogin || id == RemoteUnlock || id == DirToggle; }

// Whenever this returns false, `rect` is all zero.
bool ElementClientRect(int id, RECT& rect) {
  rect = {};
  if (id < 0 || id >= PanelControlCount()) return false;
  const PanelControl& control = GetPanelControl(id);
  rect = control.rect;
  if (control.inScrollArea) {
    const RECT band = ScrollBandRect();
    const PanelState& panel = Panel();
    if (!Clip(rect, band)) return false;
    // Controls before the rows lie on the header card, which scrolls with the content. At 100%
    // scaling, with headerHeight 200 and scroll 50, the card spans 82 - 50 = 32 to 282 - 50 = 232.
    // Rows are limited by the band alone.
    if (id < FirstPeerRow) {
      const RECT headerCard{0, ScaleDip(82) - panel.scroll, band.right,
                            static_cast<LONG>(std::lround(ScaleDipF(panel.headerHeight + 82))) - panel.scroll};
      if (!Clip(rect, headerCard)) return false;
    }
  }
  // Also catches a control outside the scroll area whose own rectangle is empty.
  if (rect.right > rect.left && rect.bottom > rect.top) return true;
  rect = {};
  return false;
}

std::int32_t PeerRuntimeHash(const std::u16string& dns) {
  std::uint32_t hash = 0x811C9DC5u;
  for (char16_t unit : dns) {
    hash ^= unit;
    // Unsigned arithmetic wraps modulo 2^32 as the hash requires; signed overflow would be
    // undefined.
    hash *= 16777619u;
  }
  // The mask leaves at most 1073741823, so the sum stays positive and fits 32 bits. The offset
  // keeps row values at 10000 or more, apart from the smaller control ids that GetRuntimeId uses
  // for other elements.
  return static_cast<std::int32_t>(hash & 0x3FFFFFFFu) + 10000;
}

}  // namespace brindle
