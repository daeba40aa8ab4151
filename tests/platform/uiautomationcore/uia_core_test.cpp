// The UI Automation core between a window and a client of the same process: a window on another
// thread answers WM_GETOBJECT with its root, every provider call runs on that window's thread,
// patterns are reached through GetPatternProvider, a disconnected provider answers
// UIA_E_ELEMENTNOTAVAILABLE and is freed though a client still holds it, and so is one whose
// thread ended.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/kernel32/processthreadsapi.h"
#include "platform/uiautomationcore/provider_connections.h"
#include "platform/uiautomationcore/uia_client.h"
#include "platform/uiautomationcore/uiautomationcore.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

using platform::UiaElement;

std::atomic<int> gLiveObjects{0};
std::mutex gThreadsMutex;
std::set<DWORD> gCallingThreads;
std::atomic<int> gInvokes{0};

void NoteCall() {
  std::lock_guard lock(gThreadsMutex);
  gCallingThreads.insert(GetCurrentThreadId());
}

// A provider with the interfaces of a fragment: the root (with the fragment-root interface) or
// its one child (with Invoke).
class FakeProvider final : public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot,
                           public IInvokeProvider {
 public:
  explicit FakeProvider(FakeProvider* root) : root_(root) {
    ++gLiveObjects;
    if (root_ != nullptr) root_->AddRefSimple();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    NoteCall();
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRawElementProviderSimple)) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (IsEqualGUID(riid, IID_IRawElementProviderFragment)) {
      *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (IsEqualGUID(riid, IID_IRawElementProviderFragmentRoot) && root_ == nullptr) {
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else if (IsEqualGUID(riid, IID_IInvokeProvider) && root_ != nullptr) {
      *out = static_cast<IInvokeProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRefSimple();
    return S_OK;
  }
  ULONG AddRef() override { return AddRefSimple(); }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT get_ProviderOptions(ProviderOptions* options) override {
    NoteCall();
    *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
    return S_OK;
  }
  HRESULT GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    NoteCall();
    *out = nullptr;
    if (pattern == UIA_InvokePatternId && root_ != nullptr) {
      AddRefSimple();
      *out = static_cast<IInvokeProvider*>(this);
    }
    return S_OK;
  }
  HRESULT GetPropertyValue(PROPERTYID property, VARIANT* value) override {
    NoteCall();
    VariantInit(value);
    if (property == UIA_NamePropertyId) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(root_ == nullptr ? u"Fake root" : u"Fake button");
    }
    return S_OK;
  }
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    NoteCall();
    *out = nullptr;
    if (root_ == nullptr && direction == NavigateDirection_FirstChild) {
      *out = static_cast<IRawElementProviderFragment*>(new FakeProvider(this));
    }
    return S_OK;
  }
  HRESULT GetRuntimeId(SAFEARRAY** out) override {
    NoteCall();
    *out = SafeArrayCreateVector(VT_I4, 0, 2);
    static_cast<LONG*>((*out)->pvData)[0] = UiaAppendRuntimeId;
    static_cast<LONG*>((*out)->pvData)[1] = root_ == nullptr ? 1 : 2;
    return S_OK;
  }
  HRESULT get_BoundingRectangle(UiaRect* rect) override {
    *rect = {10, 20, 30, 40};
    return S_OK;
  }
  HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT SetFocus() override { return S_OK; }
  HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    FakeProvider* root = root_ != nullptr ? root_ : this;
    root->AddRefSimple();
    *out = static_cast<IRawElementProviderFragmentRoot*>(root);
    return S_OK;
  }
  HRESULT ElementProviderFromPoint(double, double, IRawElementProviderFragment** out) override {
    return Navigate(NavigateDirection_FirstChild, out);
  }
  HRESULT GetFocus(IRawElementProviderFragment** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT Invoke() override {
    NoteCall();
    ++gInvokes;
    return S_OK;
  }

 private:
  ~FakeProvider() override {
    if (root_ != nullptr) root_->Release();
    --gLiveObjects;
  }
  ULONG AddRefSimple() { return ++references_; }

  FakeProvider* const root_;
  std::atomic<ULONG> references_{1};
};

FakeProvider* gRoot = nullptr;  // the window's own reference, on its thread

constexpr UINT kEndLoop = WM_APP + 1;  // destroys the window it is posted to and ends the loop

LRESULT ServingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) != UiaRootObjectId) break;
      if (gRoot == nullptr) gRoot = new FakeProvider(nullptr);
      return UiaReturnRawElementProvider(window, wParam, lParam, gRoot);
    case WM_DESTROY:
      if (gRoot != nullptr) {
        UiaDisconnectProvider(gRoot);
        gRoot->Release();
        gRoot = nullptr;
      }
      UiaReturnRawElementProvider(window, 0, 0, nullptr);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The loop's own window, which ends it.
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kEndLoop) {
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class UiaCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = ServingProc;
      windowClass.lpszClassName = u"UiaCoreTest";
      WNDCLASSW controlClass{};
      controlClass.lpfnWndProc = ControlProc;
      controlClass.lpszClassName = u"UiaCoreTestControl";
      return RegisterClassW(&windowClass) != 0 && RegisterClassW(&controlClass) != 0;
    }();
    ASSERT_TRUE(registered);
    std::promise<void> made;
    owner_ = std::thread([this, &made] {
      ownerId_ = GetCurrentThreadId();
      window_ = CreateWindowExW(0, u"UiaCoreTest", u"Served", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      control_ = CreateWindowExW(0, u"UiaCoreTestControl", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      made.set_value();
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    made.get_future().wait();
    ASSERT_NE(window_, nullptr);
    std::lock_guard lock(gThreadsMutex);
    gCallingThreads.clear();
  }
  void TearDown() override {
    if (owner_.joinable()) EndOwnerThread();
    EXPECT_EQ(gLiveObjects.load(), 0);
  }
  // Destroys both windows on their thread and waits for the thread to end.
  void EndOwnerThread() {
    SendMessageW(window_, WM_CLOSE, 0, 0);
    PostMessageW(control_, kEndLoop, 0, 0);
    owner_.join();
  }

  ScopedVariable display_{"DISPLAY", std::nullopt};
  ScopedMachineRoot machine_;
  std::thread owner_;
  DWORD ownerId_ = 0;
  HWND window_ = nullptr;
  HWND control_ = nullptr;  // the loop's own window, for ending it
};

TEST_F(UiaCoreTest, AWindowOnAnotherThreadServesItsRootAndEveryCallRunsThere) {
  UiaElement root;
  ASSERT_EQ(UiaElement::FromWindow(window_, root), S_OK);
  std::u16string name;
  EXPECT_EQ(root.GetText(UIA_NamePropertyId, name), S_OK);
  EXPECT_EQ(name, u"Fake root");
  int options = 0;
  EXPECT_EQ(root.GetProviderOptions(options), S_OK);
  EXPECT_EQ(options, 0x22);
  // A property the provider leaves empty is no text.
  EXPECT_EQ(root.GetText(UIA_AutomationIdPropertyId, name), E_FAIL);

  UiaElement child;
  ASSERT_EQ(root.Navigate(NavigateDirection_FirstChild, child), S_OK);
  ASSERT_FALSE(child.empty());
  UiaElement none;
  EXPECT_EQ(child.Navigate(NavigateDirection_NextSibling, none), S_OK);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(child.GetText(UIA_NamePropertyId, name), S_OK);
  EXPECT_EQ(name, u"Fake button");
  std::vector<int> runtimeId;
  EXPECT_EQ(child.GetRuntimeId(runtimeId), S_OK);
  EXPECT_EQ(runtimeId, (std::vector<int>{UiaAppendRuntimeId, 2}));
  UiaRect rect{};
  EXPECT_EQ(child.GetBoundingRectangle(rect), S_OK);
  EXPECT_EQ(rect.width, 30);
  UiaElement childsRoot;
  EXPECT_EQ(child.GetFragmentRoot(childsRoot), S_OK);
  EXPECT_TRUE(childsRoot.SameObject(root));
  EXPECT_FALSE(child.SameObject(root));

  // Invoke through the pattern the provider hands out; a pattern it does not offer is refused.
  EXPECT_EQ(child.Invoke(), S_OK);
  EXPECT_EQ(gInvokes.load(), 1);
  EXPECT_EQ(root.Invoke(), E_NOINTERFACE);
  ToggleState state{};
  EXPECT_EQ(child.GetToggleState(state), E_NOINTERFACE);
  EXPECT_EQ(root.ElementFromPoint(1, 1, none), S_OK);
  EXPECT_FALSE(none.empty());

  std::lock_guard lock(gThreadsMutex);
  EXPECT_EQ(gCallingThreads, std::set<DWORD>{ownerId_});
}

TEST_F(UiaCoreTest, ADisconnectedProviderAnswersNotAvailableAndIsFreedThoughAClientHoldsIt) {
  UiaElement root;
  ASSERT_EQ(UiaElement::FromWindow(window_, root), S_OK);
  UiaElement child;
  ASSERT_EQ(root.Navigate(NavigateDirection_FirstChild, child), S_OK);
  // The window disconnects its root at WM_DESTROY; its thread still runs for the test's calls.
  SendMessageW(window_, WM_CLOSE, 0, 0);
  std::u16string name;
  EXPECT_EQ(root.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  UiaElement again;
  EXPECT_EQ(root.Navigate(NavigateDirection_FirstChild, again), UIA_E_ELEMENTNOTAVAILABLE);
  // The child was not disconnected: it still answers, and holds the root it came from.
  EXPECT_EQ(child.GetText(UIA_NamePropertyId, name), S_OK);
  EXPECT_EQ(gLiveObjects.load(), 2);
  child = UiaElement();
  EXPECT_EQ(gLiveObjects.load(), 0);
  EXPECT_EQ(UiaElement::FromWindow(window_, again), UIA_E_ELEMENTNOTAVAILABLE);
}

TEST_F(UiaCoreTest, AProviderWhoseThreadEndedAnswersNotAvailableAndIsFreed) {
  UiaElement root;
  ASSERT_EQ(UiaElement::FromWindow(window_, root), S_OK);
  UiaElement child;
  ASSERT_EQ(root.Navigate(NavigateDirection_FirstChild, child), S_OK);
  // The thread ends with its window still standing and the root still served.
  PostMessageW(control_, kEndLoop, 0, 0);
  owner_.join();
  std::u16string name;
  EXPECT_EQ(child.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(UiaElement::FromWindow(window_, root), UIA_E_ELEMENTNOTAVAILABLE);
  child = UiaElement();
  // What the window itself holds goes with its destruction (here, off its ended thread).
  UiaDisconnectProvider(gRoot);
  UiaReturnRawElementProvider(window_, 0, 0, nullptr);
  std::exchange(gRoot, nullptr)->Release();
  DestroyWindow(window_);
}

TEST_F(UiaCoreTest, AWindowThatServesNoProviderOrNoWindowGivesNoRoot) {
  UiaElement root;
  EXPECT_EQ(UiaElement::FromWindow(nullptr, root), UIA_E_ELEMENTNOTAVAILABLE);
  // The loop's window answers WM_GETOBJECT through DefWindowProcW, with 0.
  EXPECT_EQ(UiaElement::FromWindow(control_, root), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(UiaElement::FromWindow(reinterpret_cast<HWND>(0x7777), root), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_TRUE(root.empty());
}

TEST_F(UiaCoreTest, OnlyTheRootObjectIdServesARootAndTheWindowsGoingDropsIt) {
  auto* provider = new FakeProvider(nullptr);
  const LRESULT cookie = UiaReturnRawElementProvider(control_, 0, static_cast<LPARAM>(UiaRootObjectId), provider);
  EXPECT_NE(cookie, 0);
  // Another object id is not the core's to answer, and leaves the root served.
  EXPECT_EQ(UiaReturnRawElementProvider(control_, 0, static_cast<LPARAM>(-4), provider), 0);
  IRawElementProviderSimple* served = platform::uia::ServedRoot(control_, cookie);
  ASSERT_EQ(served, static_cast<IRawElementProviderSimple*>(provider));
  served->Release();
  EXPECT_EQ(platform::uia::ServedRoot(control_, cookie + 1), nullptr);
  // The window's last answer at its destruction drops the core's reference.
  EXPECT_EQ(UiaReturnRawElementProvider(control_, 0, 0, nullptr), 0);
  EXPECT_EQ(platform::uia::ServedRoot(control_, cookie), nullptr);
  EXPECT_EQ(provider->Release(), 0u);
}

TEST_F(UiaCoreTest, TheHostProviderOfAWindowNamesItsHandleAndClass) {
  IRawElementProviderSimple* host = nullptr;
  EXPECT_EQ(UiaHostProviderFromHwnd(nullptr, &host), E_INVALIDARG);
  ASSERT_EQ(UiaHostProviderFromHwnd(window_, &host), S_OK);
  ProviderOptions options{};
  host->get_ProviderOptions(&options);
  EXPECT_EQ(options, ProviderOptions_ClientSideProvider);
  VARIANT value;
  ASSERT_EQ(host->GetPropertyValue(UIA_NativeWindowHandlePropertyId, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, static_cast<LONG>(reinterpret_cast<UINT_PTR>(window_)));
  ASSERT_EQ(host->GetPropertyValue(UIA_ClassNamePropertyId, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"UiaCoreTest");
  VariantClear(&value);
  EXPECT_EQ(host->Release(), 0u);
  EXPECT_EQ(UiaDisconnectProvider(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace brindle::test
