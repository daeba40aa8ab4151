// What the panel shows, decided from the status snapshot: texts, visibility and enabled state of
// every control, the QR codes, the rows, the footer, and what to repaint or lay out again.
#pragma once

#include <string>

namespace brindle {

// Nothing while the window does not exist (unless a test drives the view without one).
void RefreshPanelView(bool forceLayout);
// Forgets what the view showed last, so the next refresh sets everything.
void ResetPanelViewCache();
// Starts the animation timer when a header value is off its target.
void StartPanelAnimation();
// The link of the selected Direct Network address: its share link when it has one.
std::u16string SelectedDirectAddressUrl();
// The footer version's tooltip for the update state.
std::u16string FooterTooltipText();
// TTM_UPDATETIPTEXTW for one tool of the panel's tooltip window.
void SetTooltipText(int toolId, const std::u16string& text);

}  // namespace brindle
