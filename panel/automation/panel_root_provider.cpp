#include "panel/automation/panel_root_provider.h"

#include <algorithm>
#include <cmath>

#include "panel/automation/panel_element_provider.h"
#include "panel/automation/panel_elements.h"
#include "panel/automation/provider_results.h"
#include "panel/panel_state.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kPanelTitleString = 0;

}  // namespace

PanelRootProvider::PanelRootProvider(HWND window) : window_(window) {}

HRESULT PanelRootProvider::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRawElementProviderSimple)) {
    *ppvObject = static_cast<IRawElementProviderSimple*>(this);
  } else if (IsEqualGUID(riid, IID_IRawElementProviderFragment)) {
    *ppvObject = static_cast<IRawElementProviderFragment*>(this);
  } else if (IsEqualGUID(riid, IID_IRawElementProviderFragmentRoot)) {
    *ppvObject = static_cast<IRawElementProviderFragmentRoot*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG PanelRootProvider::AddRef() { return static_cast<ULONG>(++references_); }

ULONG PanelRootProvider::Release() {
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT PanelRootProvider::get_ProviderOptions(ProviderOptions* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  *pRetVal = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT PanelRootProvider::GetPatternProvider(PATTERNID, IUnknown** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  return window_ == nullptr ? UIA_E_ELEMENTNOTAVAILABLE : S_OK;
}

HRESULT PanelRootProvider::GetPropertyValue(PROPERTYID propertyId, VARIANT* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  VariantInit(pRetVal);
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  switch (propertyId) {
    case UIA_ControlTypePropertyId:
      SetIntValue(pRetVal, UIA_WindowControlTypeId);
      return S_OK;
    case UIA_NamePropertyId:
      return SetTextValue(pRetVal, PanelString(kPanelTitleString));
    case UIA_IsKeyboardFocusablePropertyId:
      SetBoolValue(pRetVal, true);
      return S_OK;
    case UIA_AutomationIdPropertyId:
      return SetTextValue(pRetVal, u"BrindlePanel");
    default:
      return S_OK;
  }
}

HRESULT PanelRootProvider::get_HostRawElementProvider(IRawElementProviderSimple** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  return UiaHostProviderFromHwnd(window_, pRetVal);
}

HRESULT PanelRootProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  if (direction != NavigateDirection_FirstChild && direction != NavigateDirection_LastChild) return S_OK;
  const std::vector<int> order = VisibleElementOrder();
  if (order.empty()) return S_OK;
  const int id = direction == NavigateDirection_FirstChild ? order.front() : order.back();
  *pRetVal = CreateElementProvider(this, id);
  return S_OK;
}

HRESULT PanelRootProvider::GetRuntimeId(SAFEARRAY** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  return window_ == nullptr ? UIA_E_ELEMENTNOTAVAILABLE : S_OK;
}

HRESULT PanelRootProvider::get_BoundingRectangle(UiaRect* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = {};
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  RECT rect{};
  GetWindowRect(window_, &rect);
  *pRetVal = ToUiaRect(rect);
  return S_OK;
}

HRESULT PanelRootProvider::GetEmbeddedFragmentRoots(SAFEARRAY** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  return window_ == nullptr ? UIA_E_ELEMENTNOTAVAILABLE : S_OK;
}

HRESULT PanelRootProvider::SetFocus() {
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  ::SetFocus(window_);
  return S_OK;
}

HRESULT PanelRootProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  return HandOut<IRawElementProviderFragmentRoot>(this, pRetVal);
}

HRESULT PanelRootProvider::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  POINT point{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  ScreenToClient(window_, &point);
  for (int id : VisibleElementOrder()) {
    RECT rect{};
    if (ElementClientRect(id, rect) && PtInRect(&rect, point)) {
      *pRetVal = CreateElementProvider(this, id);
      return S_OK;
    }
  }
  // Empty panel space, or a row scrolled out of the band: the window itself.
  return HandOut<IRawElementProviderFragment>(this, pRetVal);
}

HRESULT PanelRootProvider::GetFocus(IRawElementProviderFragment** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  if (window_ == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  if (::GetFocus() != window_) return S_OK;
  const int focusId = Panel().focusId;
  const std::vector<int> order = VisibleElementOrder();
  if (std::find(order.begin(), order.end(), focusId) != order.end()) *pRetVal = CreateElementProvider(this, focusId);
  return S_OK;
}

}  // namespace brindle
