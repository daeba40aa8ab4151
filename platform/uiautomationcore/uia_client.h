// The client side of the UI Automation core, for a program of this process that reads and
// operates windows as a screen reader does: it asks a window for its root with
// WM_GETOBJECT(UiaRootObjectId), then walks and questions the providers. Every provider method
// runs on the thread of the window the root came from (carried there as a sent message), and
// waits at most kUiaCallLimitMs for that thread (UIA_E_TIMEOUT after). A provider that was
// disconnected, or whose thread has ended, answers UIA_E_ELEMENTNOTAVAILABLE.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uiautomationcore/uiautomationcore.h"

namespace brindle::platform {

namespace uia {
class ProviderConnection;
}

constexpr DWORD kUiaCallLimitMs = 5000;

class UiaElement {
 public:
  UiaElement() = default;

  // The root a window of this process serves; UIA_E_ELEMENTNOTAVAILABLE for another process's
  // window, a window that answers no provider, or none.
  static HRESULT FromWindow(HWND window, UiaElement& root);

  // No element (the end of a navigation, or a null answer).
  bool empty() const { return connection_ == nullptr; }
  // The same provider object (its IUnknown).
  bool SameObject(const UiaElement& other) const;

  HRESULT GetProviderOptions(int& options) const;
  // The value as the provider gives it; the caller clears it with VariantClear.
  HRESULT GetPropertyValue(PROPERTYID property, VARIANT& value) const;
  // A VT_BSTR, VT_I4 or VT_BOOL property; E_FAIL when the provider gives another type (VT_EMPTY
  // included).
  HRESULT GetText(PROPERTYID property, std::u16string& text) const;
  HRESULT GetInt(PROPERTYID property, int& value) const;
  HRESULT GetBool(PROPERTYID property, bool& value) const;
  HRESULT HasPattern(PATTERNID pattern, bool& offered) const;

  // The fragment calls; S_OK with an empty element where the provider answers null.
  HRESULT Navigate(NavigateDirection direction, UiaElement& next) const;
  HRESULT GetRuntimeId(std::vector<int>& id) const;
  HRESULT GetBoundingRectangle(UiaRect& rect) const;
  HRESULT SetFocus() const;
  HRESULT GetFragmentRoot(UiaElement& root) const;
  // The fragment-root calls (on a root).
  HRESULT ElementFromPoint(double x, double y, UiaElement& element) const;
  HRESULT GetFocusedElement(UiaElement& element) const;
  // The patterns, through GetPatternProvider: E_NOINTERFACE when the element does not offer it.
  HRESULT Invoke() const;
  HRESULT Toggle() const;
  HRESULT GetToggleState(ToggleState& state) const;

 private:
  explicit UiaElement(std::shared_ptr<uia::ProviderConnection> connection) : connection_(std::move(connection)) {}
  // Runs `body` on the provider's thread.
  HRESULT Call(const std::function<HRESULT(const uia::ProviderConnection&)>& body) const;
  // An element on the same thread for a pointer a provider returned (its reference is taken over).
  static UiaElement Adopt(IUnknown* returned);
  HRESULT WithPattern(PATTERNID pattern, const GUID& iid, const std::function<HRESULT(IUnknown*)>& body) const;

  std::shared_ptr<uia::ProviderConnection> connection_;
};

}  // namespace brindle::platform
