#include "panel/automation/panel_automation.h"

#include "panel/automation/panel_root_provider.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// The one root of the process, held while its window lives (UI thread only).
PanelRootProvider* gRoot = nullptr;

}  // namespace

LRESULT OnPanelGetObject(HWND window, WPARAM wParam, LPARAM lParam) {
  if (static_cast<LONG>(lParam) != UiaRootObjectId) return DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
  if (gRoot == nullptr || gRoot->window() != window) {
    if (gRoot != nullptr) gRoot->Release();
    gRoot = new PanelRootProvider(window);
  }
  return UiaReturnRawElementProvider(window, wParam, lParam, gRoot);
}

void DisconnectPanelAutomation(HWND window) {
  if (gRoot != nullptr) {
    gRoot->ForgetWindow();
    UiaDisconnectProvider(gRoot);
    gRoot->Release();
    gRoot = nullptr;
  }
  UiaReturnRawElementProvider(window, 0, 0, nullptr);
}

}  // namespace brindle
