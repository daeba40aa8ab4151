/*
 * Runs the tray icon: it builds the icon's record, shows the menu and answers the window's
 * messages. Clicks open the panel in a new process or bring up the menu, and Quit destroys the
 * window, which starts the shutdown of the whole tray. The record given to SetTrayIcon is kept
 * under a mutex and handed out as a copy, so the icon can be added again or removed later.
 */
#include "app/tray/tray_window.h"

#include <algorithm>
#include <mutex>

#include "app/process_stop.h"
#include "app/tray/tray_instance.h"
#include "foundation/system/device_identity.h"
#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "platform/kernel32/winbase_resource.h"

namespace brindle {
namespace {

constexpr UINT_PTR kCommandOpen = 1;
constexpr UINT_PTR kCommandQuit = 2;
constexpr UINT_PTR kCommandUpdate = 3;

std::mutex gIconMutex;
NOTIFYICONDATAW gIcon{};
// Has no lock of its own: RunTrayMode sets it before it creates the window that reads it. Zero
// means not registered.
UINT gTaskbarCreated = 0;

NOTIFYICONDATAW CurrentIcon() {
  std::lock_guard lock(gIconMutex);
  return gIcon;
}

void ShowMenu(HWND window) {
  const std::string language = CurrentUiLanguage();
  const std::u16string updateLabel = TrayUpdateMenuLabel(language, LoadTrayUpdateStatus());
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  AppendMenuW(menu, MF_STRING, kCommandOpen, LocalizedString(language, 1).c_str());
  if (!updateLabel.empty()) AppendMenuW(menu, MF_STRING, kCommandUpdate, updateLabel.c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCommandQuit, LocalizedString(language, 3).c_str());
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without the foreground, the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window);
  // TPM_RETURNCMD returns the choice directly instead of sending WM_COMMAND; 0 means the menu was
  // dismissed and matches none of the commands.
  const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
  DestroyMenu(menu);
  if (command == static_cast<int>(kCommandOpen)) {
    LaunchPanel();
  } else if (command == static_cast<int>(kCommandUpdate)) {
    LaunchPanel(u"--check-updates");
  } else if (command == static_cast<int>(kCommandQuit) && IsWindow(window)) {
    // The menu runs its own message loop, in which the window may already have been destroyed,
    // hence the IsWindow test.
    DestroyWindow(window);
  }
}

}  // namespace

void SetTrayTaskbarCreatedMessage(UINT message) { gTaskbarCreated = message; }

void SetTrayIcon(const NOTIFYICONDATAW& icon) {
  std::lock_guard lock(gIconMutex);
  gIcon = icon;
}

void SetTrayTooltip(NOTIFYICONDATAW& icon, const std::u16string& tip) {
  constexpr std::size_t kCapacity = sizeof icon.szTip / sizeof icon.szTip[0];
  // One unit is reserved for the terminator: with a field of 128 units, a text of 200 is cut to
  // 127.
  const std::size_t length = std::min(tip.size(), kCapacity - 1);
  std::copy_n(tip.data(), length, icon.szTip);
  icon.szTip[length] = u'\0';
}

NOTIFYICONDATAW TrayIconRecord(HINSTANCE instance, HWND window) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = kTrayIconId;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = kTrayIconMessage;
  icon.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kTrayIconResource));
  SetTrayTooltip(icon, u"Brindle");
  return icon;
}

// A running update step takes precedence over an available version. An empty result makes ShowMenu
// leave the entry out.
std::u16string TrayUpdateMenuLabel(const std::string& language, const TrayUpdateStatus& status) {
  if (status.state == "downloading") return LocalizedString(language, 46);
  if (status.state == "verifying") return LocalizedString(language, 47);
  if (status.state == "installing") return LocalizedString(language, 48);
  if (!status.available.empty()) {
    return ReplaceAll(LocalizedString(language, 2), u"{version}", Utf8ToWide(status.available));
  }
  return {};
}

LRESULT TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Explorer sends this after it restarts and has lost its icons. The number is assigned at run
  // time, so it cannot be a case label.
  if (gTaskbarCreated != 0 && message == gTaskbarCreated) {
    NOTIFYICONDATAW icon = CurrentIcon();
    Shell_NotifyIconW(NIM_ADD, &icon);
    return 0;
  }
  switch (message) {
    case kTrayShowErrorMessage: {
      // Taken even during shutdown, when it is dropped without being shown.
      const std::u16string text = TakeTrayPendingError();
      if (!ProcessStopFlag.load() && !text.empty()) MessageBoxW(window, text.c_str(), u"Brindle", MB_ICONWARNING);
      return 0;
    }
    case kTrayIconMessage:
      if (static_cast<UINT>(lParam) == WM_LBUTTONUP) {
        LaunchPanel();
        return 0;
      }
      if (static_cast<UINT>(lParam) == WM_RBUTTONUP) {
        ShowMenu(window);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    // WM_CLOSE from another tray also ends here, because DefWindowProcW destroys the window. The
    // stop flag is set before the event, so workers that wake up already see it.
    case WM_DESTROY: {
      RequestProcessStop();
      if (HANDLE wake = TrayWakeEvent()) SetEvent(wake);
      NOTIFYICONDATAW icon = CurrentIcon();
      Shell_NotifyIconW(NIM_DELETE, &icon);
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
