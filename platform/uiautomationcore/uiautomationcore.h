// UI Automation's provider side (uiautomationcore.h, uiautomationcoreapi.h): the provider
// interfaces IRawElementProviderSimple, IRawElementProviderFragment,
// IRawElementProviderFragmentRoot, IInvokeProvider and IToggleProvider with their Windows IIDs,
// the property, pattern and control-type ids a provider answers, and the core calls a window
// serves its providers through: UiaReturnRawElementProvider, UiaHostProviderFromHwnd,
// UiaDisconnectProvider.
//
// The core here serves clients of this process only (uia_client.h): a provider pointer never
// leaves the process. A client reaches a window's root through WM_GETOBJECT and calls every
// provider method on the thread of that window, as COM threading would.
#pragma once

#include "platform/base/windef.h"
#include "platform/combase/objidl.h"
#include "platform/oleaut32/oleauto.h"

using PROPERTYID = int;
using PATTERNID = int;
using CONTROLTYPEID = int;

constexpr HRESULT UIA_E_ELEMENTNOTENABLED = static_cast<HRESULT>(0x80040200);
constexpr HRESULT UIA_E_ELEMENTNOTAVAILABLE = static_cast<HRESULT>(0x80040201);
constexpr HRESULT UIA_E_TIMEOUT = static_cast<HRESULT>(0x80131505);

// The object id of WM_GETOBJECT that asks for a window's UI Automation root.
constexpr LONG UiaRootObjectId = -25;
// The first item of a runtime id that the core completes with the host window's part.
constexpr int UiaAppendRuntimeId = 3;

enum ProviderOptions : int {
  ProviderOptions_ClientSideProvider = 0x1,
  ProviderOptions_ServerSideProvider = 0x2,
  ProviderOptions_NonClientAreaProvider = 0x4,
  ProviderOptions_OverrideProvider = 0x8,
  ProviderOptions_ProviderOwnsSetFocus = 0x10,
  ProviderOptions_UseComThreading = 0x20,
};

enum NavigateDirection : int {
  NavigateDirection_Parent = 0,
  NavigateDirection_NextSibling = 1,
  NavigateDirection_PreviousSibling = 2,
  NavigateDirection_FirstChild = 3,
  NavigateDirection_LastChild = 4,
};

enum ToggleState : int {
  ToggleState_Off = 0,
  ToggleState_On = 1,
  ToggleState_Indeterminate = 2,
};

// Screen pixels.
struct UiaRect {
  double left;
  double top;
  double width;
  double height;
};

constexpr PATTERNID UIA_InvokePatternId = 10000;
constexpr PATTERNID UIA_TogglePatternId = 10015;

constexpr PROPERTYID UIA_ControlTypePropertyId = 30003;
constexpr PROPERTYID UIA_NamePropertyId = 30005;
constexpr PROPERTYID UIA_HasKeyboardFocusPropertyId = 30008;
constexpr PROPERTYID UIA_IsKeyboardFocusablePropertyId = 30009;
constexpr PROPERTYID UIA_IsEnabledPropertyId = 30010;
constexpr PROPERTYID UIA_AutomationIdPropertyId = 30011;
constexpr PROPERTYID UIA_ClassNamePropertyId = 30012;
constexpr PROPERTYID UIA_IsControlElementPropertyId = 30016;
constexpr PROPERTYID UIA_IsContentElementPropertyId = 30017;
constexpr PROPERTYID UIA_NativeWindowHandlePropertyId = 30020;
constexpr PROPERTYID UIA_IsOffscreenPropertyId = 30022;

constexpr CONTROLTYPEID UIA_ButtonControlTypeId = 50000;
constexpr CONTROLTYPEID UIA_CheckBoxControlTypeId = 50002;
constexpr CONTROLTYPEID UIA_TabItemControlTypeId = 50019;
constexpr CONTROLTYPEID UIA_WindowControlTypeId = 50032;

inline constexpr GUID IID_IRawElementProviderSimple = {
    0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};
inline constexpr GUID IID_IRawElementProviderFragment = {
    0xf7063da8, 0x8359, 0x439c, {0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87}};
inline constexpr GUID IID_IRawElementProviderFragmentRoot = {
    0x620ce2a5, 0xab8f, 0x40a9, {0x86, 0xcb, 0xde, 0x3c, 0x75, 0x59, 0x9b, 0x58}};
inline constexpr GUID IID_IInvokeProvider = {
    0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
inline constexpr GUID IID_IToggleProvider = {
    0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};

struct IRawElementProviderSimple : IUnknown {
  static constexpr GUID kIid = IID_IRawElementProviderSimple;
  virtual HRESULT get_ProviderOptions(ProviderOptions* pRetVal) = 0;
  // A pattern interface, or null when the element does not offer the pattern.
  virtual HRESULT GetPatternProvider(PATTERNID patternId, IUnknown** pRetVal) = 0;
  // VT_EMPTY for a property the provider leaves to the core.
  virtual HRESULT GetPropertyValue(PROPERTYID propertyId, VARIANT* pRetVal) = 0;
  virtual HRESULT get_HostRawElementProvider(IRawElementProviderSimple** pRetVal) = 0;
};

struct IRawElementProviderFragmentRoot;

struct IRawElementProviderFragment : IUnknown {
  static constexpr GUID kIid = IID_IRawElementProviderFragment;
  // Null where there is no element in that direction.
  virtual HRESULT Navigate(NavigateDirection direction, IRawElementProviderFragment** pRetVal) = 0;
  virtual HRESULT GetRuntimeId(SAFEARRAY** pRetVal) = 0;
  virtual HRESULT get_BoundingRectangle(UiaRect* pRetVal) = 0;
  virtual HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** pRetVal) = 0;
  virtual HRESULT SetFocus() = 0;
  virtual HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** pRetVal) = 0;
};

struct IRawElementProviderFragmentRoot : IUnknown {
  static constexpr GUID kIid = IID_IRawElementProviderFragmentRoot;
  virtual HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** pRetVal) = 0;
  virtual HRESULT GetFocus(IRawElementProviderFragment** pRetVal) = 0;
};

struct IInvokeProvider : IUnknown {
  static constexpr GUID kIid = IID_IInvokeProvider;
  virtual HRESULT Invoke() = 0;
};

struct IToggleProvider : IUnknown {
  static constexpr GUID kIid = IID_IToggleProvider;
  virtual HRESULT Toggle() = 0;
  virtual HRESULT get_ToggleState(ToggleState* pRetVal) = 0;
};

// The WM_GETOBJECT answer of a window. With a provider and lParam UiaRootObjectId the core holds
// a reference to it as the window's root until the window answers again or calls this with
// wParam 0, lParam 0 and no provider (at its destruction), which drops it; 0 for other object ids.
LRESULT UiaReturnRawElementProvider(HWND hwnd, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* el);
// The core's own provider of a window (its handle, class name and title); E_INVALIDARG for a
// null window or out pointer.
HRESULT UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** ppProvider);
// Drops every reference the core and its clients hold to the provider; clients' later calls on
// it answer UIA_E_ELEMENTNOTAVAILABLE. E_INVALIDARG for null.
HRESULT UiaDisconnectProvider(IRawElementProviderSimple* pProvider);
