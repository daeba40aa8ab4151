/*
 * Computes control positions in DIP from the client size, the animated header height, the scroll
 * offset and the device count, and stores them through the control table. LayoutPanel places the
 * whole panel, while LayoutScrollBand redoes just the device card, whose top follows the header.
 * The size helpers read the window afresh, so their results follow a resize without a separate
 * notification. AutosizePanel works from the header's target height, not its animated one, so the
 * window takes its final size at once.
 */
#include "panel/controls/panel_layout.h"

#include <algorithm>
#include <cmath>

#include "foundation/text.h"
#include "network/tailscale_serve.h"
#include "panel/controls/panel_controls.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "platform/comctl32/commctrl.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// A text's width in DIP, rounded up.
int TextWidthDip(const std::u16string& text, TextFormatId id) {
  IDWriteTextFormat* format = TextFormat(id);
  if (id == TextFormatId::FontMono && format == nullptr) format = TextFormat(TextFormatId::FontSmall);
  const float pixels = MeasureText(text, format);
  // Pixels per DIP: a Dpi() of 144 with a TextScale() of 100 gives 14400 / 9600 = 1.5, so a text
  // 100 pixels wide counts as 67 DIP.
  const float perDip = static_cast<float>(Dpi() * TextScale()) / 9600.0f;
  return static_cast<int>(std::ceil(pixels / perDip));
}

// Without a window, or when the query fails, the last known size stays in the panel state.
void ReadClientSize() {
  PanelState& panel = Panel();
  RECT client{};
  if (panel.window != nullptr && GetClientRect(panel.window, &client)) {
    panel.clientWidth = client.right - client.left;
    panel.clientHeight = client.bottom - client.top;
  }
}

bool UpdateBusy() {
  const PanelState& panel = Panel();
  return panel.updateInstallRunning || panel.status.update.state != "idle";
}

// Moves a tooltip's hot area along with its control. A hidden control gets an empty rectangle, so
// its tooltip cannot appear.
void SendToolRect(int id) {
  PanelState& panel = Panel();
  if (panel.tooltip == nullptr) return;
  const PanelControl& control = GetPanelControl(id);
  RECT rect{};
  if (control.visible) {
    rect = control.rect;
    if (control.inScrollArea) {
      const RECT band = ScrollBandRect();
      // A partly scrolled control keeps a hot area only where it shows, not under the top bar or
      // footer. If it lies wholly outside the band, the intersection comes out inverted and is
      // emptied.
      rect = {std::max(rect.left, band.left), std::max(rect.top, band.top), std::min(rect.right, band.right),
              std::min(rect.bottom, band.bottom)};
      if (rect.right <= rect.left || rect.bottom <= rect.top) rect = {};
    }
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = panel.window;
  tool.uId = static_cast<UINT_PTR>(id);
  tool.rect = rect;
  SendMessageW(panel.tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

int ClientPixelsToDip(int pixels) { return MulDiv(pixels, 9600, Dpi() * TextScale()); }

int PanelWidthDip() {
  ReadClientSize();
  return std::max(360, ClientPixelsToDip(Panel().clientWidth));
}

int PanelHeightDip() {
  ReadClientSize();
  return std::max(380, ClientPixelsToDip(Panel().clientHeight));
}

int DeviceCardTop() { return static_cast<int>(std::lround(Panel().headerHeight)) + 126; }

int DeviceCardHeight() {
  const int count = PanelPeerCount();
  // An empty list still needs 56 DIP for the placeholder. Otherwise the extra 2 DIP leave 1 above
  // the first row and 1 below the last: three devices give 170.
  return count == 0 ? 56 : 56 * count + 2;
}

int ContentHeightDip() { return DeviceCardTop() + DeviceCardHeight() - 32; }

// The band is 94 DIP shorter than the panel, 48 for the top bar and 46 for the footer. With
// headerHeight 120 and three devices the content is 246 + 170 - 32 = 384 DIP; a panel 400 high
// shows 306 of it, so the limit is 78 at a scale of 1.
int MaxScroll() { return std::max(0, ScaleDip(ContentHeightDip()) - ScaleDip(std::max(1, PanelHeightDip() - 94))); }

RECT ScrollBandRect() { return {0, ScaleDip(48), Panel().clientWidth, ScaleDip(PanelHeightDip() - 46)}; }

int ShiftIntoScrollBand(const RECT& rect) {
  const RECT band = ScrollBandRect();
  // At most one term is nonzero for a rectangle that fits. In a band from 48 to 354, one from 340
  // to 396 gives 42, and one starting at 20 gives -28.
  return std::min(0, static_cast<int>(rect.top - band.top)) + std::max(0, static_cast<int>(rect.bottom - band.bottom));
}

bool NeedsHttpsCertificates() {
  const PanelStatus& status = Panel().status;
  std::u16string address = Utf8ToWide(kTailscaleDnsAdminUrl);
  // The scheme is cut off so that an error text that names the address without it still matches.
  address = address.substr(address.find(u"://") + 3);
  return status.url.empty() && status.networkError.find(address) != std::u16string::npos;
}

// The three listed messages are ordinary states and do not count. They are compared as whole
// strings, so a change of wording where they are produced has to be repeated here.
bool IsUnexpectedTailscaleIssue() {
  const PanelStatus& status = Panel().status;
  if (!status.url.empty() || status.networkError.empty() || NeedsHttpsCertificates()) return false;
  for (const char16_t* known : {u"Install Tailscale for Windows", u"Connect to Tailscale", u"Tailscale is reconnecting..."}) {
    if (status.networkError == known) return false;
  }
  return true;
}

float HeaderHeightTarget() {
  const PanelState& panel = Panel();
  const PanelStatus& status = panel.status;
  if (panel.shareTab == 0) {
    if (!status.url.empty()) return 120;
    return NeedsHttpsCertificates() || IsUnexpectedTailscaleIssue() ? 114 : 72;
  }
  const bool error = !status.direct.error.empty();
  // An error adds 42 DIP in either case, the room for the copy button's row. LayoutPanel shifts
  // the controls below that row by the same 42.
  if (status.direct.enabled) return error ? 224 : 182;
  return error ? 114 : 72;
}

void LayoutScrollBand() {
  const int w = PanelWidthDip();
  const int top = DeviceCardTop();
  PlaceBandControl(DevicesTitle, 22, top - 26, w - 44, 20);
  for (int i = 0; i < PanelPeerCount(); ++i) PlaceBandControl(FirstPeerRow + i, 21, top + 56 * i + 1, w - 42, 56);
  PlaceBandControl(DevicesPlaceholder, 36, top + 12, w - 72, 32);
}

void LayoutPanel() {
  PanelState& panel = Panel();
  ReadClientSize();
  const int w = PanelWidthDip();
  const int h = PanelHeightDip();
  // Has to come before the band controls are placed, since their rectangles include the scroll
  // offset.
  panel.scroll = std::clamp(panel.scroll, 0, MaxScroll());
  // Left edge of the centred 178 DIP tab strip, made of two 86 DIP tabs with 2 DIP around and
  // between them.
  const int c = (w - 178) / 2;
  const bool narrow = w < 448;
  const int u = panel.status.direct.error.empty() ? -42 : 0;

  const int chip = std::clamp(TextWidthDip(GetPanelControl(StatusChip).text, TextFormatId::FontBodySemibold) + 34, 68,
                              std::min(narrow ? 104 : 124, std::max(68, c - 26)));
  PlaceControl(StatusChip, 16, 12, chip, 25);
  PlaceControl(TabTailscale, c + 2, 13, 86, 22);
  PlaceControl(TabDirect, c + 90, 13, 86, 22);
  PlaceControl(WinMinBtn, w - 82, 8, 36, 32);
  PlaceControl(WinCloseBtn, w - 44, 8, 36, 32);

  // With a link in a wide panel the text stops at w - 138, clear of the QR code that starts at w -
  // 124.
  const int nameRoom = panel.status.url.empty() || narrow ? 124 : 226;
  PlaceBandControl(ShareTitle, 22, 54, w - 44, 20);
  PlaceBandControl(DeviceName, 88, 96, w - nameRoom, 21);
  PlaceBandControl(ShareSubtitle, 88, 118, w - nameRoom, 18);
  PlaceBandControl(CopyLink, 36, 151, 116, 34);
  PlaceBandControl(ShareQr, w - 124, 98, 88, 88);
  const auto buttonWidth = [w](int id) {
    return std::clamp(TextWidthDip(GetPanelControl(id).text, TextFormatId::FontBodySemibold) + 36, 116,
                      std::max(116, w - 72));
  };
  // These two buttons share one place because the conditions that show them exclude each other.
  PlaceBandControl(TsOpenConsole, 36, 150, buttonWidth(TsOpenConsole), 32);
  PlaceBandControl(TsCopyAiBtn, 36, 150, buttonWidth(TsCopyAiBtn), 32);

  const int titleWidth = std::max(
      40, static_cast<int>(std::ceil(std::min<double>(w - 190, TextWidthDip(GetPanelControl(DirTitle).text, TextFormatId::FontTitle) + 6))));
  PlaceBandControl(DirTitle, 36, 96, titleWidth, 21);
  PlaceBandControl(DirPortPill, titleWidth + 42, 96, 58, 20);
  PlaceBandControl(DirToggle, w - 74, 104, 38, 22);
  PlaceBandControl(DirSubtitle, 36, 119, w - 122, 18);
  PlaceBandControl(DirCopyAiBtn, 36, 150, buttonWidth(DirCopyAiBtn), 30);
  PlaceBandControl(DirAddrCombo, 36, u + 212, std::min(220, w - 170), 28);
  PlaceBandControl(DirNoInterface, 36, u + 216, std::min(260, w - 160), 20);
  PlaceBandControl(DirCopyBtn, 36, u + 251, 116, 30);
  PlaceBandControl(DirResetBtn, 160, u + 251, 34, 30);
  PlaceBandControl(DirQr, w - 124, u + 202, 88, 88);
  LayoutScrollBand();

  const int g = std::clamp(TextWidthDip(GetPanelControl(LaunchAtLogin).text, TextFormatId::FontBody) + 23, 68, 150);
  const int r = std::clamp(TextWidthDip(GetPanelControl(RemoteUnlock).text, TextFormatId::FontBody) + 23, 68, 150);
  // The footer is filled from the right. The version text gets what is left, ending 12 DIP before
  // RemoteUnlock unless its minimum of 48 applies; in a busy state it shrinks to a fixed 26.
  const int a = w - g - 20;
  const int f = UpdateBusy() ? 26
                             : std::clamp(TextWidthDip(GetPanelControl(FooterVersion).text, TextFormatId::FontMono) + 16,
                                          48, std::max(48, a - r - 48));
  PlaceControl(FooterVersion, 20, h - 35, f, 24);
  PlaceControl(RemoteUnlock, a - r - 16, h - 35, r, 24);
  PlaceControl(LaunchAtLogin, a, h - 35, g, 24);

  if (panel.window == nullptr) return;
  // These are the controls whose tooltip texts the view sets, and their hot areas do not follow
  // the layout by themselves.
  for (int id : {RemoteUnlock, DirPortPill, DirResetBtn, FooterVersion}) SendToolRect(id);
  InvalidateRect(panel.window, nullptr, FALSE);
}

void AutosizePanel() {
  PanelState& panel = Panel();
  if (panel.window == nullptr || IsIconic(panel.window)) return;
  RECT work{};
  const bool haveWork = SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE;
  const int workHeight = haveWork ? std::max<LONG>(1, work.bottom - work.top) : 1080;
  const UINT dpi = static_cast<UINT>(Dpi());
  const int frame = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
  // The upper bound never drops below ScaleDip(400), even on a very low screen, which keeps the
  // clamp below valid.
  const int maxClient = std::min(ScaleDip(620), std::max(ScaleDip(400), workHeight - frame - ScaleDip(48)));
  // With a target of 120 and three devices this asks for 170 + 190 + 120 = 480 DIP, just enough
  // for MaxScroll to be 0.
  int wanted = std::clamp(ScaleDip(DeviceCardHeight() + 190 + static_cast<int>(std::lround(HeaderHeightTarget()))),
                          ScaleDip(400), maxClient);
  RECT windowRect{};
  RECT client{};
  if (!GetWindowRect(panel.window, &windowRect) || !GetClientRect(panel.window, &client)) return;
  // After a manual move or size the window only grows.
  if (panel.userSized && wanted < client.bottom - client.top) wanted = client.bottom - client.top;
  const int height = wanted + frame;
  int top = windowRect.top;
  // A window that would run past the work area moves up, but not above its top edge.
  if (haveWork && top + height > work.bottom) top = std::max(work.top, work.bottom - height);
  const int currentHeight = windowRect.bottom - windowRect.top;
  // A height difference of one pixel is taken as rounding and does not resize the window.
  if (std::abs(height - currentHeight) < 2 && top == windowRect.top) return;
  const UINT move = top == windowRect.top ? SWP_NOMOVE : 0;
  SetWindowPos(panel.window, nullptr, windowRect.left, top, windowRect.right - windowRect.left, height,
               SWP_NOZORDER | SWP_NOACTIVATE | move);
}

}  // namespace brindle
