/*
 * Accepts or refuses notification icon calls and writes a UI record for each accepted one. A
 * process-wide set of window and id pairs remembers which icons exist.
 */
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/base/utf_conversion.h"
#include "platform/shell32/shellapi_notify_icon.h"
#include "platform/user32/icon_object.h"
#include "platform/user32/ui_records.h"

namespace {

// Null for any other message makes the caller refuse it.
const char* ActionName(DWORD message) {
  switch (message) {
    case NIM_ADD:
      return "add";
    case NIM_MODIFY:
      return "modify";
    case NIM_DELETE:
      return "delete";
    default:
      return nullptr;
  }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  using namespace brindle::platform;
  const char* action = ActionName(dwMessage);
  if (action == nullptr || lpData == nullptr || lpData->cbSize != sizeof(NOTIFYICONDATAW)) return FALSE;
  static std::mutex mutex;
  // Allocated once and never deleted, so calls made during static destruction still find it.
  static auto* icons = new std::set<std::pair<HWND, UINT>>();
  {
    // The lock covers only the set; the record is appended after it is released.
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(lpData->hWnd, lpData->uID);
    // An add of a known icon is Explorer's restart ("TaskbarCreated") being answered: the new
    // notification area has none of the old icons, so it is accepted again.
    if (dwMessage != NIM_ADD && icons->count(key) == 0) return FALSE;
    // Inserting a pair already present changes nothing, so a repeated add succeeds.
    if (dwMessage == NIM_ADD) icons->insert(key);
    if (dwMessage == NIM_DELETE) icons->erase(key);
  }
  std::u16string tip;
  // The loop is bounded by the array, so a tip without a terminator is not overrun.
  for (WCHAR c : lpData->szTip) {
    if (c == u'\0') break;
    tip += c;
  }
  AppendUiRecord("Shell_NotifyIconW",
                 {action, WindowText(lpData->hWnd), std::to_string(lpData->uID), std::to_string(lpData->uFlags),
                  std::to_string(lpData->uCallbackMessage),
                  std::to_string((lpData->uFlags & NIF_ICON) != 0 ? IconResourceId(lpData->hIcon) : 0),
                  (lpData->uFlags & NIF_TIP) != 0 ? Utf16ToUtf8(tip) : std::string()});
  return TRUE;
}
