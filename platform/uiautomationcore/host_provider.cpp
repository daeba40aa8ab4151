// UiaHostProviderFromHwnd: the core's provider of a plain window, which a fragment root names as
// its host so that the window's own properties come from the core.
#include <string>

#include "platform/combase/com_object.h"
#include "platform/uiautomationcore/uiautomationcore.h"
#include "platform/user32/winuser_window_enum.h"
#include "platform/user32/winuser_window_tree.h"

namespace brindle::platform {
namespace {

class HostWindowProvider final : public ComObject<IRawElementProviderSimple> {
 public:
  explicit HostWindowProvider(HWND window) : window_(window) {}

  // Answers for IUnknown and the simple provider interface only, so a client gets no fragment
  // navigation from a host provider. The out pointer is cleared before the check, and a successful
  // answer carries a reference the caller must release.
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IRawElementProviderSimple)) return E_NOINTERFACE;
    AddRef();
    *ppvObject = static_cast<IRawElementProviderSimple*>(this);
    return S_OK;
  }
  HRESULT get_ProviderOptions(ProviderOptions* pRetVal) override {
    if (pRetVal == nullptr) return E_POINTER;
    *pRetVal = ProviderOptions_ClientSideProvider;
    return S_OK;
  }
  HRESULT GetPatternProvider(PATTERNID, IUnknown** pRetVal) override {
    if (pRetVal == nullptr) return E_POINTER;
    *pRetVal = nullptr;
    return S_OK;
  }
  HRESULT GetPropertyValue(PROPERTYID propertyId, VARIANT* pRetVal) override {
    if (pRetVal == nullptr) return E_POINTER;
    // Done before the window check, so a failed call or an unknown property leaves VT_EMPTY, which
    // the caller can clear like any other value.
    VariantInit(pRetVal);
    // Asked on each call because the provider holds just the handle and can outlive the window.
    if (!IsWindow(window_)) return UIA_E_ELEMENTNOTAVAILABLE;
    switch (propertyId) {
      case UIA_NativeWindowHandlePropertyId:
        pRetVal->vt = VT_I4;
        pRetVal->lVal = static_cast<LONG>(reinterpret_cast<UINT_PTR>(window_));
        return S_OK;
      case UIA_ClassNamePropertyId:
      case UIA_NamePropertyId: {
        // The buffer holds 255 characters and the terminator; a longer class name or title is cut.
        char16_t text[256] = {};
        if (propertyId == UIA_ClassNamePropertyId) {
          GetClassNameW(window_, text, 256);
        } else {
          GetWindowTextW(window_, text, 256);
        }
        pRetVal->vt = VT_BSTR;
        // The string is a copy that passes to the caller, who frees it with VariantClear.
        pRetVal->bstrVal = SysAllocString(text);
        return pRetVal->bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
      }
      default:
        return S_OK;
    }
  }
  // Null ends the chain: this provider is itself the host and has none behind it.
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** pRetVal) override {
    if (pRetVal == nullptr) return E_POINTER;
    *pRetVal = nullptr;
    return S_OK;
  }

 private:
  const HWND window_;
};

}  // namespace
}  // namespace brindle::platform

// Takes any non-null handle without checking that the window exists; for a dead one the provider
// is still made, and its property calls report UIA_E_ELEMENTNOTAVAILABLE.
HRESULT UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** ppProvider) {
  if (ppProvider == nullptr) return E_INVALIDARG;
  *ppProvider = nullptr;
  if (hwnd == nullptr) return E_INVALIDARG;
  *ppProvider = new brindle::platform::HostWindowProvider(hwnd);
  return S_OK;
}
