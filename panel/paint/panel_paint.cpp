/*
 * Paints the panel onto one render target kept in the shared drawing resources. PanelOnPaint
 * creates the target when it is missing, lets DrawFrame draw, and drops it when Direct2D asks for
 * a new one. DrawFrame first draws the scrolled band under a clip, then the fixed title bar and
 * footer parts. DrawPanelControl moves the transform, so DrawFrame sets it back before drawing or
 * clipping in window coordinates. The panelPainting mark is up while the frame is drawn and while
 * text settings are applied to a new target.
 */
#include "panel/paint/panel_paint.h"

#include <algorithm>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "platform/user32/winuser_client_area.h"

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

bool CreatePanelTarget(int width, int height) {
  DrawingResources& resources = Drawing();
  // An existing target is kept whatever size is passed; the size counts only at creation.
  if (resources.panelTarget != nullptr) return true;
  if (resources.factory == nullptr || width <= 0 || height <= 0) return false;
  const D2D1_HWND_RENDER_TARGET_PROPERTIES hwndProperties{
      Panel().window, D2D1::SizeU(static_cast<UINT32>(width), static_cast<UINT32>(height)),
      D2D1_PRESENT_OPTIONS_NONE};
  if (FAILED(resources.factory->CreateHwndRenderTarget(KitRenderTargetProperties(), hwndProperties, &resources.panelTarget))) {
    resources.panelTarget = nullptr;
    return false;
  }
  resources.panelPainting = true;
  ApplyTextRenderingParams();
  resources.panelPainting = false;
  return true;
}

// A card: shadow, then the surface with its outline.
void DrawCard(float x, float y, float w, float h, float strokeAlpha) {
  DrawShadow(Shadow(ShadowId::ShadowCard), x, y, w, h, static_cast<float>(ScaleDip(14)),
             static_cast<float>(std::max(4, ScaleDip(7))), S(2));
  FillRoundRect(x, y, w, h, S(14), Palette(PaletteRole::Surface), Palette(PaletteRole::Border), strokeAlpha, 1);
}

void DrawLine(ID2D1RenderTarget* target, D2D1_POINT_2F a, D2D1_POINT_2F b, COLORREF colour) {
  if (auto brush = OwnedBrush(colour, 1.0f)) target->DrawLine(a, b, brush.Get(), 1.0f, nullptr);
}

// maxScroll must be above 0, since it divides the scroll position; DrawFrame checks this before
// calling.
void DrawScrollThumb(ID2D1RenderTarget* target, int maxScroll) {
  const int h = PanelHeightDip();
  const int w = PanelWidthDip();
  const float band = static_cast<float>(ScaleDip(h - 46) - ScaleDip(48));
  const float track = std::max(S(18), band - 2 * S(6));
  // The thumb takes the share of the track that the band takes of the content, but at least S(26).
  // At scale 1, a panel 600 high has a band of 506 and a track of 494; content of 1012 gives a
  // thumb of 247. It starts at 54 unscrolled and at 301 fully scrolled, ending at 548, 6 above the
  // footer.
  const float length = std::max(S(26), band / S(static_cast<float>(ContentHeightDip())) * track);
  const float top = static_cast<float>(Panel().scroll) / static_cast<float>(maxScroll) * (track - length) +
                    static_cast<float>(ScaleDip(48)) + S(6);
  const float x = S(static_cast<float>(w)) - S(9);
  auto brush = OwnedBrush(Palette(PaletteRole::TextMuted), 0.36f);
  if (!brush) return;
  const D2D1_ROUNDED_RECT thumb{{x, top, x + S(4.5f), top + length}, S(2.25f), S(2.25f)};
  target->FillRoundedRectangle(&thumb, brush.Get());
}

void DrawFrame(ID2D1RenderTarget* target, int clientWidth) {
  PanelState& panel = Panel();
  const PanelTheme& theme = Theme();
  const int w = PanelWidthDip();
  const int h = PanelHeightDip();
  const auto identity = D2D1::IdentityMatrix();
  // The target keeps its transform between frames, and the last control drawn leaves its own
  // behind.
  target->SetTransform(&identity);
  const D2D1_COLOR_F background = ColorFromBgr(Palette(PaletteRole::Background), 1.0f);
  target->Clear(&background);

  const D2D1_RECT_F band{0, static_cast<float>(ScaleDip(48)), static_cast<float>(clientWidth),
                         static_cast<float>(ScaleDip(h - 46))};
  // Keeps scrolled cards and rows out of the title bar and the footer. The clip is pushed before
  // the scroll translation, so the band itself stays put.
  target->PushAxisAlignedClip(&band, D2D1_ANTIALIAS_MODE_ALIASED);
  const auto scrolled = D2D1::TranslationMatrix(0, -static_cast<float>(panel.scroll));
  target->SetTransform(&scrolled);
  // Comes before the first DrawCard, which takes its shadow from the cache.
  RebuildShadowCache();
  const float cardStroke = theme.highContrast || !theme.dark ? 1.0f : 0.72f;

  DrawCard(S(20), S(82), S(static_cast<float>(w - 40)), S(panel.headerHeight), cardStroke);
  if (panel.shareTab == 0) {
    DrawDeviceTile(S(36), S(97), S(40), S(40), S(10), false, panel.status.deviceType == "desktop");
  } else if (panel.status.direct.enabled && panel.headerHeight >= 120) {
    // The header card starts at 82; the divider lies 61 below that, or 103 with an error, giving
    // 143 or 185. It is left out while the card is under 120 high.
    const float y = S(panel.status.direct.error.empty() ? 61 + 82 : 103 + 82);
    DrawLine(target, {S(36), y}, {S(static_cast<float>(w - 36)), y}, Palette(PaletteRole::Divider));
  }
  DrawCard(S(20), S(static_cast<float>(DeviceCardTop())), S(static_cast<float>(w - 40)),
           S(static_cast<float>(DeviceCardHeight())), cardStroke);
  DrawPanelControl(ShareTitle);

  target->SetTransform(&identity);
  // Cuts the header's controls to the current height of its card. The transform is identity here,
  // so the scroll is taken off by hand: at scale 1, a height of 120 and a scroll of 30 give a clip
  // from 52 to 172.
  const D2D1_RECT_F headerClip{0, static_cast<float>(ScaleDip(82) - panel.scroll), static_cast<float>(clientWidth),
                               S(panel.headerHeight + 82) - static_cast<float>(panel.scroll)};
  target->PushAxisAlignedClip(&headerClip, D2D1_ANTIALIAS_MODE_ALIASED);
  // Holds the controls of both tabs; DrawPanelControl passes over those not visible.
  for (int id : {DeviceName, ShareSubtitle, CopyLink, ShareQr, TsOpenConsole, TsCopyAiBtn, DirTitle, DirToggle,
                 DirSubtitle, DirCopyAiBtn, DirPortPill, DirAddrCombo, DirNoInterface, DirCopyBtn, DirResetBtn, DirQr}) {
    DrawPanelControl(id);
  }
  target->PopAxisAlignedClip();
  DrawPanelControl(DevicesTitle);
  DrawPanelControl(DevicesPlaceholder);
  for (int id = FirstPeerRow; id < PanelControlCount(); ++id) DrawPanelControl(id);

  target->SetTransform(&identity);
  if (const int maxScroll = MaxScroll(); maxScroll > 0) DrawScrollThumb(target, maxScroll);
  target->PopAxisAlignedClip();

  const float trackX = S(static_cast<float>((w - 178) / 2));
  FillRoundRect(trackX, S(11), S(178), S(26), S(8), Palette(PaletteRole::TabTrack), Palette(PaletteRole::Border),
                theme.highContrast ? 1.0f : theme.dark ? 0.35f : 0.0f, 1);
  // The half pixel centres the line on one pixel row; on a whole coordinate it would blur over
  // two.
  const float footerY = static_cast<float>(ScaleDip(h - 46)) + 0.5f;
  DrawLine(target, {0, footerY}, {static_cast<float>(clientWidth), footerY}, Palette(PaletteRole::Border));
  // The thumb is 86 wide in a track of 178. tabPos 0 puts it 2 from the track's left end and 1
  // puts it at 90, ending 2 before the right end; values between slide it.
  FillRoundRect(S((w - 178) / 2.0f + 2 + panel.tabPos * 88), S(13), S(86), S(22), S(6), Palette(PaletteRole::TabThumb),
                Palette(PaletteRole::Border), theme.highContrast ? 1.0f : theme.dark ? 0.85f : 0.45f, 1);
  for (int id : {StatusChip, TabTailscale, TabDirect, WinMinBtn, WinCloseBtn, FooterVersion, RemoteUnlock, LaunchAtLogin}) {
    DrawPanelControl(id);
  }
}

}  // namespace

// The shadow bitmaps were made for this render target and cannot be used with another, so they go
// with it. Setting the pointers to null makes a second call harmless and lets CreatePanelTarget
// build anew.
void DiscardPanelRenderTarget() {
  DrawingResources& resources = Drawing();
  for (ID2D1Bitmap*& shadow : resources.shadows) {
    if (shadow != nullptr) shadow->Release();
    shadow = nullptr;
  }
  if (resources.panelTarget != nullptr) resources.panelTarget->Release();
  resources.panelTarget = nullptr;
}

void PanelOnPaint() {
  PanelState& panel = Panel();
  PAINTSTRUCT paint{};
  BeginPaint(panel.window, &paint);
  RECT client{};
  GetClientRect(panel.window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  DrawingResources& resources = Drawing();
  // Without a target nothing is drawn, yet EndPaint still runs to match BeginPaint.
  if (CreatePanelTarget(width, height)) {
    resources.panelPainting = true;
    ID2D1HwndRenderTarget* target = resources.panelTarget;
    target->BeginDraw();
    DrawFrame(target, width);
    if (target->EndDraw(nullptr, nullptr) == D2DERR_RECREATE_TARGET) {
      resources.panelPainting = false;
      DiscardPanelRenderTarget();
      // BeginPaint has already cleared the update region, so this request outlasts EndPaint and
      // brings another WM_PAINT, which builds a new target.
      InvalidateRect(panel.window, nullptr, FALSE);
    }
  }
  resources.panelPainting = false;
  EndPaint(panel.window, &paint);
}

ID2D1PathGeometry* RoundedSideRectGeometry(float left, float top, float right, float bottom, int corner, float radius) {
  ID2D1Factory* factory = Drawing().factory;
  if (factory == nullptr) return nullptr;
  ID2D1PathGeometry* path = nullptr;
  if (FAILED(factory->CreatePathGeometry(&path))) return nullptr;
  ID2D1GeometrySink* sink = nullptr;
  if (FAILED(path->Open(&sink))) {
    path->Release();
    return nullptr;
  }
  const D2D1_SIZE_F radii{radius, radius};
  const auto arc = [&](D2D1_POINT_2F to) {
    const D2D1_ARC_SEGMENT segment{to, radii, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL};
    sink->AddArc(&segment);
  };
  // Clockwise from the top edge; the one rounded corner replaces its point by an arc.
  if (corner == 0) {
    sink->BeginFigure({left, top + radius}, D2D1_FIGURE_BEGIN_FILLED);
    arc({left + radius, top});
  } else {
    sink->BeginFigure({left, top}, D2D1_FIGURE_BEGIN_FILLED);
  }
  // For a box from 0, 0 to 100, 40 with radius 8, corner 1 runs along the top to 92, 0 and arcs to
  // 100, 8; corner 2 runs along the bottom to 8, 40 and arcs to 0, 32.
  if (corner == 1) {
    sink->AddLine({right - radius, top});
    arc({right, top + radius});
  } else {
    sink->AddLine({right, top});
  }
  sink->AddLine({right, bottom});
  if (corner == 2) {
    sink->AddLine({left + radius, bottom});
    arc({left, bottom - radius});
  } else {
    sink->AddLine({left, bottom});
  }
  sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  // The sink's line and arc calls return no result; an error in them shows up here, and the path
  // is then released instead of returned.
  const HRESULT closed = sink->Close();
  sink->Release();
  if (FAILED(closed)) {
    path->Release();
    return nullptr;
  }
  return path;
}

}  // namespace brindle
