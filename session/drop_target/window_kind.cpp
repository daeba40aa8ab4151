// Window classification for the drop target, on the window queries of user32 and the shell's
// folder windows.
#include "session/drop_target/window_kind.h"

#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/exdisp.h"
#include "platform/wrl/client.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

constexpr int kClassNameChars = 128;      // 127 characters and the terminator
// Capacity given to QueryFullProcessImageNameW, terminator included. A longer path makes that call
// fail, and ProcessImagePath then returns an empty string.
constexpr DWORD kImagePathChars = 520;
constexpr int kTitleChars = 128;
constexpr std::size_t kFolderPathChars = 1040;

// Folds one UTF-16 unit at a time with towlower, so strings of different length are unequal
// without a look at their contents.
bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (towlower(a[i]) != towlower(b[i])) return false;
  }
  return true;
}

// A missing path fails the first test and a file the second. A junction or symbolic link to a
// directory carries the reparse bit and is refused as well.
bool IsPlainDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The folder of one Explorer window from its shell browser down to its item list.
bool FolderOfShellWindow(IDispatch* item, std::u16string& path) {
  ComPtr<IServiceProvider> provider;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IFolderView> folderView;
  ComPtr<IPersistFolder2> persist;
  // Each call needs the pointer the one before it filled in. The || chain stops at the first
  // failure, so no empty pointer is followed.
  if (FAILED(item->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(provider.GetAddressOf()))) ||
      FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(browser.GetAddressOf()))) ||
      FAILED(browser->QueryActiveShellView(view.GetAddressOf())) ||
      FAILED(view->QueryInterface(IID_IFolderView, reinterpret_cast<void**>(folderView.GetAddressOf()))) ||
      FAILED(folderView->GetFolder(IID_IPersistFolder2, reinterpret_cast<void**>(persist.GetAddressOf())))) {
    return false;
  }
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(persist->GetCurFolder(&list)) || list == nullptr) return false;
  std::u16string buffer(kFolderPathChars, u'\0');
  // The call answers FALSE for folders without a file-system path. It takes no buffer size and
  // expects room for at least MAX_PATH characters, which kFolderPathChars exceeds.
  const bool named = SHGetPathFromIDListW(list, buffer.data()) != FALSE;
  // GetCurFolder hands over ownership of the list, so it is freed here, before the result is
  // looked at, and both outcomes release it.
  CoTaskMemFree(list);
  if (!named) return false;
  // The call reports no length, so the string is cut at the first terminator; otherwise it would
  // keep its 1040 units with trailing nulls.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  if (buffer.empty() || !IsPlainDirectory(buffer)) return false;
  // Written only on success, so a caller's string stays as it was after a false.
  path = buffer;
  return true;
}

}  // namespace

std::u16string WindowClassName(HWND window) {
  char16_t name[kClassNameChars];
  const int length = GetClassNameW(window, name, kClassNameChars);
  return length > 0 ? std::u16string(name, static_cast<std::size_t>(length)) : std::u16string();
}

bool IsDesktopWindow(HWND window, HWND root) {
  const std::u16string rootClass = WindowClassName(root);
  if (rootClass == u"Progman" || rootClass == u"WorkerW") return true;
  // When the root's class does not settle it, the window itself does: it must be a list view whose
  // direct parent is the shell's view window.
  return WindowClassName(window) == u"SysListView32" && WindowClassName(GetParent(window)) == u"SHELLDLL_DefView";
}

bool IsExplorerWindow(HWND root) {
  const std::u16string rootClass = WindowClassName(root);
  return rootClass == u"CabinetWClass" || rootClass == u"ExploreWClass";
}

bool ExplorerFolderOf(HWND root, std::u16string& path) {
  // The shell's objects live in a single-threaded apartment.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool found = false;
  {
    // This inner scope makes the smart pointers release their COM objects before CoUninitialize
    // runs below.
    ComPtr<IShellWindows> windows;
    long count = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                   reinterpret_cast<void**>(windows.GetAddressOf()))) &&
        SUCCEEDED(windows->get_Count(&count))) {
      for (long i = 0; i < count; ++i) {
        VARIANT index{};
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> item;
        // Comparing with S_OK also skips S_FALSE, which FAILED would let through. A window closed
        // since get_Count can leave an index without an item.
        if (windows->Item(index, item.GetAddressOf()) != S_OK || !item) continue;
        ComPtr<IWebBrowserApp> browser;
        SHANDLE_PTR handle = 0;
        if (FAILED(item->QueryInterface(IID_IWebBrowserApp, reinterpret_cast<void**>(browser.GetAddressOf()))) ||
            FAILED(browser->get_HWND(&handle)) || reinterpret_cast<HWND>(handle) != root) {
          continue;
        }
        // The first matching window decides, whatever its answer.
        found = FolderOfShellWindow(item.Get(), path);
        break;
      }
    }
  }
  // S_FALSE, for a thread already initialised in this mode, is a success and needs its own
  // CoUninitialize. A thread in another apartment mode makes the call fail, and then there is
  // nothing to balance.
  if (SUCCEEDED(init)) CoUninitialize();
  return found;
}

std::u16string ProcessImagePath(DWORD processId) {
  // The limited right is enough for the image name and is granted for many processes that refuse
  // full query access.
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  std::u16string path(kImagePathChars, u'\0');
  DWORD size = kImagePathChars;
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  // The size goes in as the capacity and comes back as the length without the terminator.
  path.resize(size);
  return path;
}

const std::u16string& OwnExecutablePath() {
  // An empty result is kept for the life of the process as well. IsOwnWindow then matches no other
  // process, because it refuses an empty image and the lengths differ.
  static const std::u16string path = ProcessImagePath(GetCurrentProcessId());
  return path;
}

bool IsOwnWindow(HWND root) {
  if (WindowClassName(root) == u"Brindle.NativePanel") return true;
  // Stays 0 when the window no longer exists, which the test below turns into false. The
  // comparison of image paths comes last because it has to open the other process.
  DWORD processId = 0;
  GetWindowThreadProcessId(root, &processId);
  if (processId == 0) return false;
  if (processId == GetCurrentProcessId()) return true;
  const std::u16string image = ProcessImagePath(processId);
  return !image.empty() && EqualIgnoringCase(image, OwnExecutablePath());
}

std::string AppNameOfWindow(HWND root) {
  DWORD processId = 0;
  GetWindowThreadProcessId(root, &processId);
  std::u16string name = processId == 0 ? std::u16string() : PathFileName(ProcessImagePath(processId));
  // For "notepad.exe", 11 units lose 4 and leave "notepad"; the next line raises the first letter
  // to give "Notepad". Requiring more than 4 units keeps a file named just ".exe" from becoming
  // empty.
  if (name.size() > 4 && EqualIgnoringCase(name.substr(name.size() - 4), u".exe")) name.resize(name.size() - 4);
  // Only a to z is raised; other first characters stay as they are.
  if (!name.empty() && name[0] >= u'a' && name[0] <= u'z') name[0] = static_cast<char16_t>(name[0] - u'a' + u'A');
  if (!name.empty()) return WideToUtf8(name);
  char16_t title[kTitleChars];
  const int length = GetWindowTextW(root, title, kTitleChars);
  return length > 0 ? WideToUtf8(std::u16string(title, static_cast<std::size_t>(length))) : std::string();
}

}  // namespace brindle
