// WindowFromPoint and a window's family over the X tree: the root is the desktop window
// ("Progman"), and a top-level window is the highest ancestor below the root with a class, since
// a window manager wraps each client in a frame of its own.
#include <algorithm>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/window_tree_backend.h"
#include "platform/user32/winuser_window_tree.h"

namespace {

using brindle::platform::XWindowId;

constexpr char16_t kDesktopClass[] = u"Progman";

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }
HWND HandleOf(XWindowId window) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)); }

bool HasClass(XWindowId window) {
  const auto names = brindle::platform::XWindowNamesOf(window);
  return names && !names->className.empty();
}

// The windows from `window` up to (not including) the root; nothing when one is gone.
std::optional<std::vector<XWindowId>> Ancestry(XWindowId window, XWindowId root) {
  std::vector<XWindowId> chain;
  for (XWindowId current = window; current != root && current != 0;) {
    chain.push_back(current);
    const auto parent = brindle::platform::XParentWindow(current);
    if (!parent) return std::nullopt;
    current = *parent;
    if (chain.size() > 64) return std::nullopt;
  }
  return chain;
}

// The top-level window of a chain: the highest one with a class, else the child of the root.
XWindowId TopLevelOf(const std::vector<XWindowId>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (HasClass(*it)) return *it;
  }
  return chain.back();
}

}  // namespace

HWND GetDesktopWindow() { return HandleOf(brindle::platform::XRootWindow()); }

HWND WindowFromPoint(POINT Point) {
  return HandleOf(brindle::platform::XDeepestWindowAt(static_cast<int>(Point.x), static_cast<int>(Point.y)));
}

HWND GetAncestor(HWND hwnd, UINT gaFlags) {
  // This process's windows from the core, which knows its children even without a display.
  HWND parent = nullptr;
  HWND owner = nullptr;
  if (brindle::platform::OwnWindowFamily(hwnd, parent, owner)) {
    if (gaFlags == GA_ROOT) return brindle::platform::OwnRootWindow(hwnd);
    if (gaFlags == GA_PARENT) return parent != nullptr ? parent : GetDesktopWindow();
    return nullptr;
  }
  const XWindowId root = brindle::platform::XRootWindow();
  if (hwnd == nullptr || root == 0 || IdOf(hwnd) == root) return nullptr;
  const auto chain = Ancestry(IdOf(hwnd), root);
  if (!chain || chain->empty()) return nullptr;
  const XWindowId top = TopLevelOf(*chain);
  if (gaFlags == GA_ROOT) return HandleOf(top);
  if (gaFlags == GA_PARENT) {
    if (IdOf(hwnd) == top) return HandleOf(root);
    return HandleOf(chain->size() > 1 ? (*chain)[1] : root);
  }
  return nullptr;
}

HWND GetParent(HWND hWnd) {
  // Windows answers a popup's owner too.
  HWND parent = nullptr;
  HWND owner = nullptr;
  if (brindle::platform::OwnWindowFamily(hWnd, parent, owner)) return parent != nullptr ? parent : owner;
  const XWindowId root = brindle::platform::XRootWindow();
  if (hWnd == nullptr || root == 0) return nullptr;
  if (IdOf(hWnd) == root) return nullptr;
  const auto chain = Ancestry(IdOf(hWnd), root);
  if (!chain) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (chain->empty() || IdOf(hWnd) == TopLevelOf(*chain)) return nullptr;
  return HandleOf(chain->size() > 1 ? (*chain)[1] : root);
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (lpClassName == nullptr || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  if (brindle::platform::OwnClassName(hWnd, name)) {
    // As registered, also for a window of this process only.
  } else if (hWnd != nullptr && IdOf(hWnd) == brindle::platform::XRootWindow()) {
    name = kDesktopClass;
  } else {
    const auto names = hWnd == nullptr ? std::nullopt : brindle::platform::XWindowNamesOf(IdOf(hWnd));
    if (!names) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = brindle::platform::Utf8ToUtf16(names->className);
  }
  const int count = std::min(static_cast<int>(name.size()), nMaxCount - 1);
  std::copy_n(name.begin(), count, lpClassName);
  lpClassName[count] = u'\0';
  return count;
}
