/*
 * Lets a client use UI Automation providers that live on other threads. FromWindow gets a window's
 * root element, and from there the navigation methods return further elements, each wrapping a
 * connection to one provider object. Calls on a provider go through Call, which runs them on the
 * thread recorded in the connection and turns a timeout or a dead connection into a UIA error.
 * Provider pointers that come back are adopted inside that same call, because a connection records
 * the thread it is made on.
 */
#include "platform/uiautomationcore/uia_client.h"

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/uiautomationcore/provider_connections.h"
#include "platform/user32/sent_messages.h"
#include "platform/user32/winuser_broadcast.h"
#include "platform/user32/winuser_window_input.h"

namespace brindle::platform {

// Works in two steps: WM_GETOBJECT makes the window register its root and answer with a cookie,
// then a call on the window's thread trades the cookie for the provider. Each step has its own
// kUiaCallLimitMs. The root is emptied first, so a failure does not leave the caller's old element
// in it.
HRESULT UiaElement::FromWindow(HWND window, UiaElement& root) {
  root = UiaElement();
  const std::shared_ptr<ThreadQueue> thread = WindowThreadQueue(window);
  if (thread == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
  DWORD_PTR cookie = 0;
  if (SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(UiaRootObjectId), SMTO_ABORTIFHUNG,
                          kUiaCallLimitMs, &cookie) == 0) {
    // A zero return covers both a timeout and a failed send; only the last error tells them apart.
    return GetLastError() == ERROR_TIMEOUT ? UIA_E_TIMEOUT : UIA_E_ELEMENTNOTAVAILABLE;
  }
  LRESULT result = 0;
  const SendOutcome outcome = SendToThread(
      thread,
      [&]() -> LRESULT {
        IRawElementProviderSimple* served = uia::ServedRoot(window, static_cast<LRESULT>(cookie));
        // A window that does not serve a root typically answers 0, a cookie that is never handed
        // out, and so ends here.
        if (served == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
        root = Adopt(served);
        return S_OK;
      },
      kUiaCallLimitMs, result);
  if (outcome == SendOutcome::kTimedOut) return UIA_E_TIMEOUT;
  return outcome == SendOutcome::kAnswered ? static_cast<HRESULT>(result) : UIA_E_ELEMENTNOTAVAILABLE;
}

// Consumes the caller's reference: Connect takes references of its own, then the one passed in is
// released, even when no connection could be made. Call it on the provider's thread.
UiaElement UiaElement::Adopt(IUnknown* returned) {
  if (returned == nullptr) return UiaElement();
  UiaElement element(uia::Connect(returned));
  returned->Release();
  return element;
}

// Compares COM identities, so two elements reached by different routes are the same if one object
// is behind them. An empty element equals nothing, not even another empty one.
bool UiaElement::SameObject(const UiaElement& other) const {
  return connection_ != nullptr && other.connection_ != nullptr &&
         connection_->identity() == other.connection_->identity();
}

HRESULT UiaElement::Call(const std::function<HRESULT(const uia::ProviderConnection&)>& body) const {
  if (connection_ == nullptr) return E_INVALIDARG;
  LRESULT result = 0;
  const SendOutcome outcome = SendToThread(
      connection_->thread(),
      [&]() -> LRESULT {
        // Checked on the provider's thread just before the body runs, because the provider may
        // have been disconnected while the call was waiting.
        if (connection_->disconnected()) return UIA_E_ELEMENTNOTAVAILABLE;
        return body(*connection_);
      },
      kUiaCallLimitMs, result);
  if (outcome == SendOutcome::kTimedOut) return UIA_E_TIMEOUT;
  // The HRESULT travelled as an LRESULT and is narrowed back. An outcome other than an answer or a
  // timeout means that the call was not carried out, so the element counts as gone.
  return outcome == SendOutcome::kAnswered ? static_cast<HRESULT>(result) : UIA_E_ELEMENTNOTAVAILABLE;
}

HRESULT UiaElement::GetProviderOptions(int& options) const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.simple() == nullptr) return E_NOINTERFACE;
    // Starts at zero, since options is assigned even when the provider fails.
    ProviderOptions answered{};
    const HRESULT hr = provider.simple()->get_ProviderOptions(&answered);
    options = answered;
    return hr;
  });
}

HRESULT UiaElement::GetPropertyValue(PROPERTYID property, VARIANT& value) const {
  // Done before the call, so that the value can be cleared even if the provider is never reached;
  // ReadProperty relies on this.
  VariantInit(&value);
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.simple() == nullptr) return E_NOINTERFACE;
    return provider.simple()->GetPropertyValue(property, &value);
  });
}

namespace {

// Reads one VARIANT type out of a property value and clears it.
template <typename Read>
HRESULT ReadProperty(const UiaElement& element, PROPERTYID property, VARTYPE type, Read read) {
  VARIANT value;
  HRESULT hr = element.GetPropertyValue(property, value);
  // A value of another type is E_FAIL, and so is VT_EMPTY, which a provider such as
  // HostWindowProvider returns with S_OK for a property it does not support. The caller's output
  // is untouched in these cases.
  if (SUCCEEDED(hr)) hr = value.vt == type ? (read(value), S_OK) : E_FAIL;
  // Runs on success and failure alike, so the reader must copy what it needs and not keep the
  // BSTR.
  VariantClear(&value);
  return hr;
}

}  // namespace

HRESULT UiaElement::GetText(PROPERTYID property, std::u16string& text) const {
  return ReadProperty(*this, property, VT_BSTR, [&](const VARIANT& value) {
    // A null BSTR is by convention an empty string. The length is taken from the BSTR, so embedded
    // zeros are kept.
    text = value.bstrVal == nullptr ? std::u16string() : std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
  });
}

HRESULT UiaElement::GetInt(PROPERTYID property, int& number) const {
  return ReadProperty(*this, property, VT_I4, [&](const VARIANT& value) { number = value.lVal; });
}

HRESULT UiaElement::GetBool(PROPERTYID property, bool& flag) const {
  // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and accepts any non-zero value.
  return ReadProperty(*this, property, VT_BOOL, [&](const VARIANT& value) { flag = value.boolVal != VARIANT_FALSE; });
}

HRESULT UiaElement::HasPattern(PATTERNID pattern, bool& offered) const {
  offered = false;
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.simple() == nullptr) return E_NOINTERFACE;
    IUnknown* object = nullptr;
    const HRESULT hr = provider.simple()->GetPatternProvider(pattern, &object);
    // A provider says that it lacks a pattern with S_OK and a null object, so success alone does
    // not mean offered.
    offered = SUCCEEDED(hr) && object != nullptr;
    if (object != nullptr) object->Release();
    return hr;
  });
}

HRESULT UiaElement::Navigate(NavigateDirection direction, UiaElement& next) const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.fragment() == nullptr) return E_NOINTERFACE;
    IRawElementProviderFragment* found = nullptr;
    const HRESULT hr = provider.fragment()->Navigate(direction, &found);
    // With no neighbour in that direction the provider gives null, and next becomes an empty
    // element while the result is still S_OK.
    next = Adopt(found);
    return hr;
  });
}

HRESULT UiaElement::GetRuntimeId(std::vector<int>& id) const {
  id.clear();
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.fragment() == nullptr) return E_NOINTERFACE;
    SAFEARRAY* array = nullptr;
    const HRESULT hr = provider.fragment()->GetRuntimeId(&array);
    if (array != nullptr) {
      void* data = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const auto* items = static_cast<const LONG*>(data);
        // The ids are copied out while the array is locked, with the count taken from its first
        // dimension.
        id.assign(items, items + array->rgsabound[0].cElements);
        SafeArrayUnaccessData(array);
      }
      // The array belongs to the caller of GetRuntimeId, so it is destroyed here whether or not it
      // could be read.
      SafeArrayDestroy(array);
    }
    return hr;
  });
}

HRESULT UiaElement::GetBoundingRectangle(UiaRect& rect) const {
  // Zeroed first, so a timeout or a missing interface leaves an empty rectangle and not the
  // caller's old one.
  rect = {};
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.fragment() == nullptr) return E_NOINTERFACE;
    return provider.fragment()->get_BoundingRectangle(&rect);
  });
}

HRESULT UiaElement::SetFocus() const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.fragment() == nullptr) return E_NOINTERFACE;
    return provider.fragment()->SetFocus();
  });
}

HRESULT UiaElement::GetFragmentRoot(UiaElement& root) const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.fragment() == nullptr) return E_NOINTERFACE;
    IRawElementProviderFragmentRoot* found = nullptr;
    const HRESULT hr = provider.fragment()->get_FragmentRoot(&found);
    // Adopt asks the root for all its interfaces again, so the new element can also answer
    // property and navigation calls if the object supports them.
    root = Adopt(found);
    return hr;
  });
}

HRESULT UiaElement::ElementFromPoint(double x, double y, UiaElement& element) const {
  return Call([&](const uia::ProviderConnection& provider) {
    // Only a fragment root can be hit-tested; on another element this is E_NOINTERFACE, and
    // GetFragmentRoot leads to one that can.
    if (provider.root() == nullptr) return E_NOINTERFACE;
    IRawElementProviderFragment* found = nullptr;
    const HRESULT hr = provider.root()->ElementProviderFromPoint(x, y, &found);
    element = Adopt(found);
    return hr;
  });
}

HRESULT UiaElement::GetFocusedElement(UiaElement& element) const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.root() == nullptr) return E_NOINTERFACE;
    IRawElementProviderFragment* found = nullptr;
    const HRESULT hr = provider.root()->GetFocus(&found);
    // As with a hit test, S_OK with an empty element means that the provider named no focused
    // fragment.
    element = Adopt(found);
    return hr;
  });
}

// Fetches the pattern object, asks it for the interface iid and lends that to the body on the
// provider's thread. The body must cast to the interface that iid names, and must not keep the
// pointer, which is released as soon as it returns.
HRESULT UiaElement::WithPattern(PATTERNID pattern, const GUID& iid,
                                const std::function<HRESULT(IUnknown*)>& body) const {
  return Call([&](const uia::ProviderConnection& provider) {
    if (provider.simple() == nullptr) return E_NOINTERFACE;
    IUnknown* object = nullptr;
    HRESULT hr = provider.simple()->GetPatternProvider(pattern, &object);
    if (FAILED(hr)) return hr;
    // Here a pattern that is not offered becomes an error, unlike in HasPattern, because there is
    // nothing to run the body on.
    if (object == nullptr) return E_NOINTERFACE;
    void* typed = nullptr;
    hr = object->QueryInterface(iid, &typed);
    // The typed pointer holds a reference of its own, so the first one can go before the result is
    // checked.
    object->Release();
    if (FAILED(hr)) return hr;
    hr = body(static_cast<IUnknown*>(typed));
    static_cast<IUnknown*>(typed)->Release();
    return hr;
  });
}

HRESULT UiaElement::Invoke() const {
  return WithPattern(UIA_InvokePatternId, IID_IInvokeProvider,
                     [](IUnknown* object) { return static_cast<IInvokeProvider*>(object)->Invoke(); });
}

HRESULT UiaElement::Toggle() const {
  return WithPattern(UIA_TogglePatternId, IID_IToggleProvider,
                     [](IUnknown* object) { return static_cast<IToggleProvider*>(object)->Toggle(); });
}

// A separate call from Toggle, so the state read after toggling may already include a change made
// by someone else in between.
HRESULT UiaElement::GetToggleState(ToggleState& state) const {
  return WithPattern(UIA_TogglePatternId, IID_IToggleProvider, [&](IUnknown* object) {
    return static_cast<IToggleProvider*>(object)->get_ToggleState(&state);
  });
}

}  // namespace brindle::platform
