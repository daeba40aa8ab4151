// The panel window's fragment root: its own properties (a window named by UI string 0), its
// first and last elements, hit testing and the focused element.
#pragma once

#include <atomic>

#include "platform/uiautomationcore/uiautomationcore.h"

namespace brindle {

class PanelRootProvider final : public IRawElementProviderSimple,
                                public IRawElementProviderFragment,
                                public IRawElementProviderFragmentRoot {
 public:
  // With one reference.
  explicit PanelRootProvider(HWND window);
  HWND window() const { return window_; }
  // The window is gone: every call answers UIA_E_ELEMENTNOTAVAILABLE from now on.
  void ForgetWindow() { window_ = nullptr; }

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT get_ProviderOptions(ProviderOptions* pRetVal) override;
  HRESULT GetPatternProvider(PATTERNID patternId, IUnknown** pRetVal) override;
  HRESULT GetPropertyValue(PROPERTYID propertyId, VARIANT* pRetVal) override;
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** pRetVal) override;

  HRESULT Navigate(NavigateDirection direction, IRawElementProviderFragment** pRetVal) override;
  HRESULT GetRuntimeId(SAFEARRAY** pRetVal) override;
  HRESULT get_BoundingRectangle(UiaRect* pRetVal) override;
  HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** pRetVal) override;
  HRESULT SetFocus() override;
  HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** pRetVal) override;

  HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** pRetVal) override;
  HRESULT GetFocus(IRawElementProviderFragment** pRetVal) override;

 private:
  ~PanelRootProvider() override = default;

  std::atomic<LONG> references_{1};
  HWND window_;
};

}  // namespace brindle
