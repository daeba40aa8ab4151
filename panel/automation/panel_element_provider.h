// One panel control as a UI Automation element: made on demand for each navigation, hit test or
// focus query and never cached. A device row keeps its row's dns, so that it finds its row again
// after the list was refreshed or reordered; other elements keep their control id.
#pragma once

#include <atomic>
#include <string>

#include "panel/automation/panel_root_provider.h"
#include "platform/uiautomationcore/uiautomationcore.h"

namespace brindle {

class PanelElementProvider final : public IRawElementProviderSimple,
                                   public IRawElementProviderFragment,
                                   public IInvokeProvider,
                                   public IToggleProvider {
 public:
  // With one reference; holds one on the root.
  PanelElementProvider(PanelRootProvider* root, int id, std::u16string rowKey);

  PanelRootProvider* root() const { return root_; }
  int id() const { return id_; }
  const std::u16string& rowKey() const { return rowKey_; }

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

  HRESULT Invoke() override;
  HRESULT Toggle() override;
  HRESULT get_ToggleState(ToggleState* pRetVal) override;

 private:
  ~PanelElementProvider() override;

  std::atomic<LONG> references_{1};
  PanelRootProvider* const root_;
  const int id_;
  const std::u16string rowKey_;
};

// A new element with one reference: a device row's keeps the row's dns (an id-only row keeps
// none, and is found by its id); others keep the id as it is.
PanelElementProvider* CreateElementProvider(PanelRootProvider* root, int id);
// The element's control id now, or -1 when its root has no window, its row left the list, or its
// control is hidden or past the table.
int ResolveElement(const PanelElementProvider& element);

}  // namespace brindle
