// The layout of the panel in DIP: the fixed top bar (0 to 48), the scroll band with its two cards,
// the footer (the last 46 DIP), the header-height targets and the window's automatic height.
#pragma once

#include "platform/base/windef.h"

namespace brindle {

// The layout's W and H: the client size in DIP, at least 360 x 380.
int PanelWidthDip();
int PanelHeightDip();
// Client pixels to DIP for the current dpi and text scale.
int ClientPixelsToDip(int pixels);
// The top of the device card (round(headerHeight) + 126) and its height.
int DeviceCardTop();
int DeviceCardHeight();
int ContentHeightDip();
// In pixels.
int MaxScroll();

float HeaderHeightTarget();
bool NeedsHttpsCertificates();
bool IsUnexpectedTailscaleIssue();

void LayoutPanel();
void LayoutScrollBand();
void AutosizePanel();

// The band of the scroll area in client pixels: (0, ScaleDip(48)) to (client right, ScaleDip(H - 46)).
RECT ScrollBandRect();
// The change of the scroll offset (in pixels, negative: up) that brings a rectangle whole into
// the band, when it fits.
int ShiftIntoScrollBand(const RECT& rect);

}  // namespace brindle
