// Copying links to the clipboard with the "Copied" feedback of the button that asked.
#include <cstring>

#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_view.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "platform/windows.h"

namespace brindle {
namespace {

bool PutOnClipboard(const std::u16string& text) {
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* data = GlobalLock(memory);
  if (data == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(data, text.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(Panel().window)) {
    GlobalFree(memory);
    return false;
  }
  const bool set = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  // Once set, the block is the clipboard's.
  if (!set) GlobalFree(memory);
  return set;
}

bool* FlagOf(unsigned timerId) {
  PanelState& panel = Panel();
  switch (timerId) {
    case kShareCopiedTimer: return &panel.shareLinkCopied;
    case kDirectCopiedTimer: return &panel.directLinkCopied;
    case kTailscaleAiCopiedTimer: return &panel.tailscaleAiCopied;
    case kDirectAiCopiedTimer: return &panel.directAiCopied;
    default: return nullptr;
  }
}

}  // namespace

bool CopyTextWithFeedback(const std::u16string& text, unsigned timerId, unsigned ms) {
  if (text.empty()) return false;
  PanelState& panel = Panel();
  if (!PutOnClipboard(text)) {
    MessageBoxW(panel.window, PanelString(88).c_str(), PanelString(0).c_str(), MB_ICONINFORMATION);
    return false;
  }
  if (bool* flag = FlagOf(timerId)) {
    *flag = true;
    SetTimer(panel.window, timerId, ms, nullptr);
    RefreshPanelView(false);
  }
  return true;
}

void CopyShareUrl() { CopyTextWithFeedback(Panel().status.url, kShareCopiedTimer, 1600); }

}  // namespace brindle
