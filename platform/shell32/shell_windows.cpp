// The shell's folder windows over the X display model: each object of the chain from
// ShellWindows to the folder's item list names one window and reads the window's folder
// property when asked, so that the answer is the window's state at the time of the call.
#include <cstring>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/combase/com_object.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/exdisp.h"
#include "platform/shell32/shell_windows_backend.h"

namespace brindle::platform {

constexpr std::size_t kMaxPath = 260;  // SHGetPathFromIDListW's buffer is MAX_PATH characters

namespace {

// Hands the object over without AddRef, so the reference passed in becomes the caller's. A fresh
// object brings its own; an object that answers with itself must call AddRef first.
template <typename Interface>
HRESULT Answer(Interface* object, void** ppv) {
  *ppv = object;
  return S_OK;
}

// The end of the chain, and the one place where the window's folder property is read.
class PersistFolder final : public ComObject<IPersistFolder2> {
 public:
  explicit PersistFolder(XWindowId window) : window_(window) {}
  HRESULT GetCurFolder(PIDLIST_ABSOLUTE* ppidl) override {
    if (ppidl == nullptr) return E_POINTER;
    *ppidl = nullptr;
    std::u16string path;
    // A value starting with "/" is a Linux path and is converted; any other is carried over
    // unchanged. A window without the property leaves the path empty, which gives an empty list
    // rather than an error.
    if (auto folder = XShellFolderOf(window_)) {
      path = folder->starts_with("/") ? WindowsPathFromLinux(*folder) : Utf8ToUtf16(*folder);
    }
    // One item holding the path, then the list's end; a virtual location is the end alone.
    const std::size_t itemBytes = path.empty() ? 0 : sizeof(USHORT) + (path.size() + 1) * sizeof(char16_t);
    // For "C:\a" the item takes 2 + 5 * 2 = 12 bytes and the list 14. The caller frees it with
    // CoTaskMemFree.
    auto* list = static_cast<BYTE*>(CoTaskMemAlloc(itemBytes + sizeof(USHORT)));
    if (list == nullptr) return E_OUTOFMEMORY;
    // The zeros left after the item form the zero size that ends the list.
    std::memset(list, 0, itemBytes + sizeof(USHORT));
    if (itemBytes != 0) {
      // The size stored in an item includes the two bytes of the size field itself.
      const auto cb = static_cast<USHORT>(itemBytes);
      std::memcpy(list, &cb, sizeof cb);
      std::memcpy(list + sizeof cb, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    }
    *ppidl = reinterpret_cast<PIDLIST_ABSOLUTE>(list);
    return S_OK;
  }

 private:
  XWindowId window_;
};

// Holds no view state; it only passes the window id on to PersistFolder.
class FolderView final : public ComObject<IFolderView> {
 public:
  explicit FolderView(XWindowId window) : window_(window) {}
  HRESULT GetFolder(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IPersistFolder2)) return E_NOINTERFACE;
    return Answer(new PersistFolder(window_), ppv);
  }

 private:
  XWindowId window_;
};

class ShellView final : public ComObject<IShellView> {
 public:
  explicit ShellView(XWindowId window) : window_(window) {}
  // Answers for the folder view alone, with a new object on each call, so pointers from two calls
  // differ even for the same window.
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (!IsEqualGUID(riid, IID_IFolderView)) return E_NOINTERFACE;
    return Answer(new FolderView(window_), ppvObject);
  }

 private:
  XWindowId window_;
};

class ShellBrowser final : public ComObject<IShellBrowser> {
 public:
  explicit ShellBrowser(XWindowId window) : window_(window) {}
  // A view is returned without looking at the window, so a window that has since closed shows up
  // only when its folder is read.
  HRESULT QueryActiveShellView(IShellView** ppshv) override {
    if (ppshv == nullptr) return E_POINTER;
    *ppshv = new ShellView(window_);
    return S_OK;
  }

 private:
  XWindowId window_;
};

class ServiceProvider final : public ComObject<IServiceProvider> {
 public:
  explicit ServiceProvider(XWindowId window) : window_(window) {}
  HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    // Service and interface must both match; a known service with another interface is refused as
    // well.
    if (!IsEqualGUID(guidService, SID_STopLevelBrowser) || !IsEqualGUID(riid, IID_IShellBrowser)) {
      return E_NOINTERFACE;
    }
    return Answer(new ShellBrowser(window_), ppvObject);
  }

 private:
  XWindowId window_;
};

// One entry of the window list. Its own interfaces return this object, while the service provider
// is a separate object that shares only the window id.
class FolderWindow final : public ComObject<IWebBrowserApp> {
 public:
  explicit FolderWindow(XWindowId window) : window_(window) {}
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (IsEqualGUID(riid, IID_IWebBrowserApp) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IID_IUnknown)) {
      AddRef();
      return Answer(this, ppvObject);
    }
    if (IsEqualGUID(riid, IID_IServiceProvider)) return Answer(new ServiceProvider(window_), ppvObject);
    return E_NOINTERFACE;
  }
  // The X window id itself serves as the handle value, so no display call is needed.
  HRESULT get_HWND(SHANDLE_PTR* pHWND) override {
    if (pHWND == nullptr) return E_POINTER;
    *pHWND = static_cast<SHANDLE_PTR>(window_);
    return S_OK;
  }

 private:
  XWindowId window_;
};

// Keeps no list of its own. Count and Item each ask the display again, so windows may open, close
// or change order between two calls.
class ShellWindows final : public ComObject<IShellWindows> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (!IsEqualGUID(riid, IID_IShellWindows) && !IsEqualGUID(riid, IID_IDispatch) && !IsEqualGUID(riid, IID_IUnknown)) {
      return E_NOINTERFACE;
    }
    AddRef();
    return Answer(this, ppvObject);
  }
  HRESULT get_Count(long* Count) override {
    if (Count == nullptr) return E_POINTER;
    *Count = static_cast<long>(XShellFolderWindows().size());
    return S_OK;
  }
  HRESULT Item(VARIANT index, IDispatch** Folder) override {
    if (Folder == nullptr) return E_POINTER;
    *Folder = nullptr;
    // Only a 32-bit integer index is accepted; other variant types are not converted.
    if (index.vt != VT_I4) return E_INVALIDARG;
    const std::vector<XWindowId> windows = XShellFolderWindows();
    // An index past the end is an ordinary outcome when a window closed after get_Count. S_FALSE
    // passes a SUCCEEDED test, so callers must check the pointer as well.
    if (index.lVal < 0 || static_cast<std::size_t>(index.lVal) >= windows.size()) return S_FALSE;
    *Folder = new FolderWindow(windows[static_cast<std::size_t>(index.lVal)]);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateShellWindows(REFIID riid, void** ppv) {
  auto* windows = new ShellWindows();
  const HRESULT hr = windows->QueryInterface(riid, ppv);
  // Leaves the caller's reference as the only one, or destroys the object when the interface was
  // refused.
  windows->Release();
  return hr;
}

}  // namespace brindle::platform

// Reads the layout that PersistFolder::GetCurFolder builds: one item with a null-terminated UTF-16
// path right after its size. Lists of any other form are not understood here.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  pszPath[0] = u'\0';
  // An empty list has size 0 here, so a window without a folder path gives FALSE and an empty
  // string.
  if (pidl == nullptr || pidl->mkid.cb <= sizeof(USHORT)) return FALSE;
  const auto* path = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(pidl) + sizeof(USHORT));
  const std::size_t length = std::char_traits<char16_t>::length(path);
  // At most 259 characters pass, which with the terminator fill the caller's 260. A longer path is
  // refused rather than cut.
  if (length == 0 || length >= brindle::platform::kMaxPath) return FALSE;
  std::memcpy(pszPath, path, (length + 1) * sizeof(char16_t));
  return TRUE;
}
