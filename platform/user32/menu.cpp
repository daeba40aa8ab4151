#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/ui_records.h"
#include "platform/user32/winuser_menu.h"

namespace brindle::platform {
namespace {

struct MenuItem {
  bool separator;
  UINT_PTR id;
  std::string text;
  bool checked = false;
};

class MenuObject final : public KernelObject {
 public:
  MenuObject() : KernelObject(ObjectType::kMenu) {}
  std::mutex mutex;
  std::vector<MenuItem> items;
};

std::shared_ptr<MenuObject> LookupMenu(HMENU menu) {
  auto object = LookupHandleAs<MenuObject>(menu, ObjectType::kMenu);
  if (object == nullptr) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return object;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HMENU CreatePopupMenu() { return InsertHandle(std::make_shared<MenuObject>()); }

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  auto menu = LookupMenu(hMenu);
  if (menu == nullptr) return FALSE;
  const bool separator = uFlags == MF_SEPARATOR;
  const bool text = (uFlags & ~MF_CHECKED) == MF_STRING;
  if ((!separator && !text) || (text && lpNewItem == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(menu->mutex);
  menu->items.push_back({separator, uIDNewItem, separator ? std::string() : Utf16ToUtf8(lpNewItem),
                         (uFlags & MF_CHECKED) != 0});
  return TRUE;
}

BOOL DestroyMenu(HMENU hMenu) {
  if (LookupMenu(hMenu) == nullptr) return FALSE;
  RemoveHandle(hMenu);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  auto menu = LookupMenu(hMenu);
  if (menu == nullptr) return FALSE;
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<MenuItem> items;
  {
    std::lock_guard lock(menu->mutex);
    items = menu->items;
  }
  std::string shown;
  for (const MenuItem& item : items) {
    if (!shown.empty()) shown += "|";
    shown += item.separator ? std::string("-")
                            : (item.checked ? "+" : "") + std::to_string(item.id) + ":" + item.text;
  }
  AppendUiRecord("TrackPopupMenu", {WindowText(hWnd), std::to_string(x), std::to_string(y), shown});
  UINT_PTR chosen = 0;
  if (auto answer = TakeScriptedAnswer("menu-choice")) {
    const UINT_PTR scripted = std::strtoull(answer->c_str(), nullptr, 10);
    // Only a command the menu holds can be chosen.
    for (const MenuItem& item : items) {
      if (!item.separator && item.id == scripted) chosen = scripted;
    }
  }
  if ((uFlags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
  if (chosen != 0) PostMessageW(hWnd, WM_COMMAND, chosen, 0);
  return TRUE;
}
