/*
 * Answers UI Automation calls for a single panel control through a reference-counted COM object.
 * The object stores identity, not state: calls that depend on the control first go through
 * ResolveElement, which turns the stored id or dns into the current control id, or fail with
 * UIA_E_ELEMENTNOTAVAILABLE. Values are then read from the control table and the panel state at
 * that moment. The reference held on the root keeps `root_` valid even if a client keeps the
 * element after the window is gone. Commands are posted to the window rather than run here.
 */
#include "panel/automation/panel_element_provider.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "panel/automation/panel_elements.h"
#include "panel/automation/provider_results.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {

PanelElementProvider* CreateElementProvider(PanelRootProvider* root, int id) {
  std::u16string key;
  // The row test comes first because GetPanelPeer takes an index into the device list. An empty
  // dns leaves the key empty, and the element is then found by its id.
  if (IsExistingRow(id)) key = GetPanelPeer(id - FirstPeerRow).dns;
  return new PanelElementProvider(root, id, std::move(key));
}

int ResolveElement(const PanelElementProvider& element) {
  if (element.root() == nullptr || element.root()->window() == nullptr) return -1;
  int id = element.id();
  if (!element.rowKey().empty()) {
    // The row may have moved since the element was made: it is found again by its dns.
    id = -1;
    // An element made for row 0 whose device now stands in row 3 resolves to FirstPeerRow + 3. A
    // device that has left the list keeps -1.
    for (int row = 0; row < PanelPeerCount(); ++row) {
      if (GetPanelPeer(row).dns == element.rowKey()) {
        id = FirstPeerRow + row;
        break;
      }
    }
  }
  // The range is tested before the table is read, so a row past the table's end is refused rather
  // than looked up.
  if (id < 0 || id >= PanelControlCount() || !GetPanelControl(id).visible) return -1;
  return id;
}

PanelElementProvider::PanelElementProvider(PanelRootProvider* root, int id, std::u16string rowKey)
    : root_(root), id_(id), rowKey_(std::move(rowKey)) {
  root_->AddRef();
}

PanelElementProvider::~PanelElementProvider() { root_->Release(); }

HRESULT PanelElementProvider::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  // The bases each bring their own IUnknown. COM identity requires the same pointer for every
  // IUnknown query, so it goes through one fixed base. Toggle is decided by the stored `id_`,
  // which keeps the set of interfaces constant for the object's life, another COM rule.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRawElementProviderSimple)) {
    *ppvObject = static_cast<IRawElementProviderSimple*>(this);
  } else if (IsEqualGUID(riid, IID_IRawElementProviderFragment)) {
    *ppvObject = static_cast<IRawElementProviderFragment*>(this);
  } else if (IsEqualGUID(riid, IID_IInvokeProvider)) {
    *ppvObject = static_cast<IInvokeProvider*>(this);
  } else if (IsEqualGUID(riid, IID_IToggleProvider) && IsToggleElement(id_)) {
    *ppvObject = static_cast<IToggleProvider*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG PanelElementProvider::AddRef() { return static_cast<ULONG>(++references_); }

ULONG PanelElementProvider::Release() {
  // The count is copied first, because no member may be touched after `delete this`.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// UseComThreading asks UI Automation to respect the COM apartment of the provider. The methods
// here read panel state without a lock and rely on running on the UI thread.
HRESULT PanelElementProvider::get_ProviderOptions(ProviderOptions* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT PanelElementProvider::GetPatternProvider(PATTERNID patternId, IUnknown** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  if (patternId == UIA_InvokePatternId) return HandOut<IUnknown>(static_cast<IInvokeProvider*>(this), pRetVal);
  if (patternId == UIA_TogglePatternId && IsToggleElement(id)) {
    return HandOut<IUnknown>(static_cast<IToggleProvider*>(this), pRetVal);
  }
  // Success with a null pointer is how a provider says that it does not support a pattern.
  return S_OK;
}

HRESULT PanelElementProvider::GetPropertyValue(PROPERTYID propertyId, VARIANT* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  // Sets VT_EMPTY. A property not handled below returns that with S_OK, which tells UI Automation
  // that the provider has no value of its own.
  VariantInit(pRetVal);
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  const HWND window = root_->window();
  switch (propertyId) {
    case UIA_ControlTypePropertyId:
      SetIntValue(pRetVal, ElementControlType(id));
      return S_OK;
    case UIA_NamePropertyId:
      return SetTextValue(pRetVal, ElementAccessibleName(id));
    case UIA_HasKeyboardFocusPropertyId:
      // Both parts are needed: focusId can name this control while another window has the
      // keyboard.
      SetBoolValue(pRetVal, id == Panel().focusId && ::GetFocus() == window);
      return S_OK;
    // One answer serves both properties, matching SetFocus, which refuses a disabled control.
    case UIA_IsKeyboardFocusablePropertyId:
    case UIA_IsEnabledPropertyId:
      SetBoolValue(pRetVal, GetPanelControl(id).enabled);
      return S_OK;
    case UIA_AutomationIdPropertyId:
      return SetTextValue(pRetVal, ElementAutomationId(id));
    case UIA_IsControlElementPropertyId:
    case UIA_IsContentElementPropertyId:
      SetBoolValue(pRetVal, true);
      return S_OK;
    case UIA_IsOffscreenPropertyId: {
      RECT rect{};
      SetBoolValue(pRetVal, !ElementClientRect(id, rect));
      return S_OK;
    }
    default:
      return S_OK;
  }
}

// Null because the control has no window handle of its own.
HRESULT PanelElementProvider::get_HostRawElementProvider(IRawElementProviderSimple** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  return S_OK;
}

HRESULT PanelElementProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  if (direction == NavigateDirection_Parent) return HandOut<IRawElementProviderFragment>(root_, pRetVal);
  // Controls are leaves, so requests for a first or last child succeed with null.
  if (direction != NavigateDirection_NextSibling && direction != NavigateDirection_PreviousSibling) return S_OK;
  // Built anew for each step, so siblings reflect what is visible now. The new element's single
  // reference passes to the caller. Stepping past either end gives null.
  const std::vector<int> order = VisibleElementOrder();
  const auto at = std::find(order.begin(), order.end(), id);
  if (at == order.end()) return S_OK;
  if (direction == NavigateDirection_NextSibling && at + 1 != order.end()) {
    *pRetVal = CreateElementProvider(root_, *(at + 1));
  } else if (direction == NavigateDirection_PreviousSibling && at != order.begin()) {
    *pRetVal = CreateElementProvider(root_, *(at - 1));
  }
  return S_OK;
}

// Does not resolve the element, so the id can still be read after the control has gone and a
// client can compare it with one it kept.
HRESULT PanelElementProvider::GetRuntimeId(SAFEARRAY** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = SafeArrayCreateVector(VT_I4, 0, 2);
  if (*pRetVal == nullptr) return E_OUTOFMEMORY;
  auto* items = static_cast<LONG*>((*pRetVal)->pvData);
  // This marker makes UI Automation put the host window's own id in front, so the second number
  // has to be unique only within the panel.
  items[0] = UiaAppendRuntimeId;
  // A row's part follows its device, not its place in the list.
  items[1] = rowKey_.empty() ? id_ : PeerRuntimeHash(rowKey_);
  return S_OK;
}

HRESULT PanelElementProvider::get_BoundingRectangle(UiaRect* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = {};
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  RECT rect{};
  // Nothing visible is no error: the caller gets the empty rectangle with S_OK.
  if (!ElementClientRect(id, rect)) return S_OK;
  // Converts from client to screen coordinates, which UI Automation expects. The RECT is passed as
  // its two corner points.
  MapWindowPoints(root_->window(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
  *pRetVal = ToUiaRect(rect);
  return S_OK;
}

HRESULT PanelElementProvider::GetEmbeddedFragmentRoots(SAFEARRAY** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  *pRetVal = nullptr;
  return S_OK;
}

HRESULT PanelElementProvider::SetFocus() {
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  const PanelControl& control = GetPanelControl(id);
  if (!control.enabled) return UIA_E_ELEMENTNOTENABLED;
  PanelState& panel = Panel();
  ::SetFocus(root_->window());
  // Set after the window took the focus: ::SetFocus runs the window's focus handling before it
  // returns, and these values must be the last ones written.
  panel.focusId = id;
  panel.keyboardFocus = true;
  // A control outside the scroll area needs no scrolling, so a repaint is enough.
  if (!control.inScrollArea) {
    InvalidateRect(root_->window(), nullptr, FALSE);
    return S_OK;
  }
  // Scrolled until the control is whole in the band; the layout clamps the offset.
  panel.scroll += ShiftIntoScrollBand(control.rect);
  LayoutPanel();
  return S_OK;
}

HRESULT PanelElementProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  return HandOut<IRawElementProviderFragmentRoot>(root_, pRetVal);
}

HRESULT PanelElementProvider::Invoke() {
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  if (!GetPanelControl(id).enabled) return UIA_E_ELEMENTNOTENABLED;
  // Never run inside the provider call: the command runs from the window's own queue, as a click.
  if (rowKey_.empty()) {
    return PostMessageW(root_->window(), kAutomationInvokeMessage, static_cast<WPARAM>(id), 0) ? S_OK : E_FAIL;
  }
  // A row sends a heap copy of its dns in lParam instead of an id. The list may change, or this
  // element may be released, before the message is handled.
  auto key = std::make_unique<std::u16string>(rowKey_);
  // If posting fails, `key` still owns the string and frees it. Ownership is given up only after
  // success, so the string has one owner at a time.
  if (!PostMessageW(root_->window(), kAutomationInvokeMessage, 0, reinterpret_cast<LPARAM>(key.get()))) return E_FAIL;
  key.release();  // the window procedure frees it
  return S_OK;
}

// The new state appears once the posted message has run, so get_ToggleState may still return the
// old one right after this returns.
HRESULT PanelElementProvider::Toggle() { return Invoke(); }

HRESULT PanelElementProvider::get_ToggleState(ToggleState* pRetVal) {
  if (pRetVal == nullptr) return E_POINTER;
  const int id = ResolveElement(*this);
  if (id < 0) return UIA_E_ELEMENTNOTAVAILABLE;
  const PanelStatus& status = Panel().status;
  // An id that is neither of the first two is taken for DirToggle, which holds because the Toggle
  // interface is handed out for IsToggleElement ids alone.
  const bool on = id == LaunchAtLogin ? status.launchAtLogin : id == RemoteUnlock ? status.remoteUnlock
                                                                                  : status.direct.enabled;
  *pRetVal = on ? ToggleState_On : ToggleState_Off;
  return S_OK;
}

}  // namespace brindle
