#include <cstdio>
#include <memory>
#include <mutex>
#include <map>

#include "platform/base/kernel_object.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/user32/icon_object.h"
#include "platform/user32/ui_records.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/winuser_interaction.h"

namespace brindle::platform {
namespace {

class IconObject final : public KernelObject {
 public:
  explicit IconObject(WORD id) : KernelObject(ObjectType::kIcon), id_(id) {}
  WORD id() const { return id_; }

 private:
  const WORD id_;
};

std::string Text(LPCWSTR text) { return text == nullptr ? std::string() : Utf16ToUtf8(text); }

}  // namespace

WORD IconResourceId(HANDLE icon) {
  auto object = LookupHandleAs<IconObject>(icon, ObjectType::kIcon);
  return object == nullptr ? 0 : object->id();
}

}  // namespace brindle::platform

using namespace brindle::platform;

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  AppendUiRecord("MessageBoxW", {WindowText(hWnd), Text(lpCaption), Text(lpText), std::to_string(uType)});
  return IDOK;
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  const auto id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(lpIconName));
  if (reinterpret_cast<UINT_PTR>(lpIconName) > 0xFFFF || id == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (FindResourceW(hInstance, lpIconName, RT_GROUP_ICON) == nullptr) return nullptr;
  // One shared handle per icon, as LoadIconW hands out shared icons.
  static std::mutex mutex;
  static auto* icons = new std::map<WORD, HICON>();
  std::lock_guard lock(mutex);
  auto found = icons->find(id);
  if (found != icons->end()) return found->second;
  HICON icon = InsertHandle(std::make_shared<IconObject>(id));
  icons->emplace(id, icon);
  return icon;
}

BOOL GetCursorPos(POINT* lpPoint) {
  if (lpPoint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto position = XPointerPosition();
  if (!position) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  lpPoint->x = position->first;
  lpPoint->y = position->second;
  return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  AppendUiRecord("SetForegroundWindow", {WindowText(hWnd)});
  return TRUE;
}
