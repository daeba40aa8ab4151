// The worker threads of the panel's host client. Each starter runs on the UI thread, checks its
// guard and running mark, copies its inputs and starts a detached thread that posts its result to
// the panel window as a WM_APP message; a heap record in lParam belongs to the window once posted
// and is freed by the worker when posting fails (the window is gone).
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace brindle {

constexpr unsigned kStatusResultMessage = 0x8000 + 1;        // wParam 1: a launch value was sent; PanelStatus*
constexpr unsigned kPeersRoundMessage = 0x8000 + 2;          // wParam 1: final round; PeersRoundRecord*
constexpr unsigned kDirectSettingsResultMessage = 0x8000 + 4;  // std::u16string* error or null
constexpr unsigned kDirectToggleResultMessage = 0x8000 + 8;  // wParam the value sent; std::u16string* or null

void RequestStatusRefresh();
void RequestPeersRefresh(bool fromTimer);
void RequestDirectToggle();
void PostDirectSettingsAsync(const std::string& body);
// Progressive discovery: rounds until the host says it is complete (at most 32).
void PeersWorker(HWND window, bool progressive);

}  // namespace brindle
