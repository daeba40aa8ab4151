#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <mutex>
#include <map>

#include "platform/base/kernel_object.h"
#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/user32/controls/message_box.h"
#include "platform/user32/icon_object.h"
#include "platform/user32/ui_records.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_client_area.h"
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

// Message boxes wait for a person only where the machine model asks for drawn ones; elsewhere
// (tests, unattended runs) the first button answers at once, so nothing blocks on a box.
bool MessageBoxesDrawn() {
  std::ifstream file(MachineFolder("user32") + "/message-boxes");
  std::string mode;
  file >> mode;
  return mode == "modal";
}

}  // namespace

WORD IconResourceId(HANDLE icon) {
  auto object = LookupHandleAs<IconObject>(icon, ObjectType::kIcon);
  return object == nullptr ? 0 : object->id();
}

}  // namespace brindle::platform

using namespace brindle::platform;

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  AppendUiRecord("MessageBoxW", {WindowText(hWnd), Text(lpCaption), Text(lpText), std::to_string(uType)});
  if (auto answer = TakeScriptedAnswer("MessageBoxW")) return std::atoi(answer->c_str());
  if (!MessageBoxesDrawn()) return FirstMessageBoxButton(uType);
  const std::u16string text = lpText == nullptr ? std::u16string() : std::u16string(lpText);
  const std::u16string caption = lpCaption == nullptr ? std::u16string(u"Error") : std::u16string(lpCaption);
  return RunMessageBox(hWnd, text, caption, uType);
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
  // Raised and given the keyboard focus; a hidden window of this process is shown first.
  if (IsOwnWindow(hWnd) && !IsWindowVisible(hWnd)) ShowWindow(hWnd, SW_SHOW);
  RaiseAndFocusXWindow(static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(hWnd)));
  return TRUE;
}
