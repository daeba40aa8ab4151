// SetupWndProc: creation, painting, dragging by any free spot, DPI changes, the controls'
// commands and the worker's result.
#include <memory>
#include <thread>

#include "foundation/path.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/popups/hover_button.h"
#include "panel/popups/popup_window.h"
#include "setup/setup_options.h"
#include "setup/setup_worker.h"
#include "setup/update/unelevated_start.h"
#include "setup/window/app_instance.h"
#include "setup/window/install_folder_choice.h"
#include "setup/window/setup_language_menu.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_painter.h"
#include "setup/window/setup_resources.h"
#include "setup/window/setup_strings.h"
#include "setup/window/setup_theme.h"
#include "setup/window/setup_window.h"

namespace brindle {
namespace {

// The product's privacy and terms page (setup/window/CMakeLists.txt).
constexpr char16_t kPrivacyPageUrl[] = BRINDLE_PRIVACY_URL;

// An owner-drawn button whose hover the panel's hover subclass tracks; the layout gives it its
// text.
HWND CreateSetupButton(HWND parent, int id) {
  // Created empty and without size, as LayoutSetupControls supplies both. For a child window the
  // menu argument carries the control id, by which GetDlgItem and WM_COMMAND later identify the
  // button.
  const HWND button =
      CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  TrackButtonHover(button);
  return button;
}

std::u16string InstalledProgram() { return JoinPath(CurrentSetupOptions().installDir, u"Brindle.exe"); }

// The installed program, started as the signed-in user, never with this process's token.
void StartInstalledProgram(const std::u16string& parameters) {
  const std::u16string program = InstalledProgram();
  // When the program file is not there, nothing is started and no error is shown.
  if (PathExists(program)) StartProgramAsConsoleUser(program, parameters, CurrentSetupOptions().installDir);
}

void OnCreate(HWND window) {
  // The DPI comes first because the text formats and the layout are both scaled by it. The layout
  // comes last because it looks up the buttons by id and skips those that do not exist yet.
  SetDpi(static_cast<int>(GetDpiForWindow(window)));
  SetupTheme& theme = CurrentSetupTheme();
  // Assigned through the reference, so the painters see the new theme as well.
  theme = LoadSetupTheme();
  InitSetupResources();
  ApplyPopupFrame(window, theme.dark);
  // Only the ids are used here, so a client size of 0 x 0 does no harm.
  for (const SetupControlPlacement& placement : PlaceSetupControls(0, 0, IsUninstallMode(), SetupWindow().state)) {
    CreateSetupButton(window, placement.id);
  }
  LayoutSetupControls(window);
}

void OnMainButton(HWND window) {
  switch (SetupWindow().state) {
    case SetupState::Ready:
      StartSetupOperation(window);
      break;
    case SetupState::Busy:
      break;
    case SetupState::Done:
      // After an install the button opens the program with no parameters and then closes the
      // window; after an uninstall it only closes it.
      if (!IsUninstallMode()) StartInstalledProgram(u"");
      DestroyWindow(window);
      break;
    case SetupState::Failed:
      DestroyWindow(window);
      break;
  }
}

// False for a command the window does not handle.
bool OnCommand(HWND window, int id) {
  SetupWindowState& state = SetupWindow();
  // The choices may change only before the worker starts. Outside the ready state their commands
  // still count as handled but do nothing.
  const bool ready = state.state == SetupState::Ready;
  switch (id) {
    case kSetupCloseButton:
      if (MayCloseSetupWindow(state.state)) DestroyWindow(window);
      return true;
    case kSetupRemoteUnlockToggle:
    case kSetupDesktopShortcutToggle:
      if (ready) {
        bool& choice = id == kSetupRemoteUnlockToggle ? state.remoteUnlockChoice : state.desktopShortcutChoice;
        choice = !choice;
        // Redraws the one toggle, as nothing else in the window depends on the choice.
        InvalidateRect(GetDlgItem(window, id), nullptr, FALSE);
      }
      return true;
    case kSetupChangeFolderButton:
      if (ready) BrowseInstallFolder(window);
      return true;
    case kSetupPrivacyLink:
      ShellExecuteW(window, u"open", kPrivacyPageUrl, nullptr, nullptr, SW_SHOWNORMAL);
      return true;
    case kSetupMainButton:
      OnMainButton(window);
      return true;
    case kSetupLanguageButton:
      ShowSetupLanguageMenu(window, GetDlgItem(window, kSetupLanguageButton));
      return true;
    default:
      return false;
  }
}

void OnSetupResult(HWND window, WPARAM ok, LPARAM text) {
  // The message hands over ownership of a heap string, and the unique_ptr frees it on every path.
  // An lParam of 0 becomes a null pointer, which ApplySetupResult accepts.
  const std::unique_ptr<std::u16string> error(reinterpret_cast<std::u16string*>(text));
  // The file is checked now, after the worker has reported, so the answer reflects the outcome of
  // the install. True means that the program was running before and should be brought back.
  if (ApplySetupResult(SetupWindow(), IsUninstallMode(), ok != 0, error.get(), PathExists(InstalledProgram()))) {
    StartInstalledProgram(u"--tray");
  }
  LayoutSetupControls(window);
}

void OnDpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
  // Must come before the resources are made again, or the formats would keep the old scale.
  SetDpi(HIWORD(wParam));
  InitSetupResources();
  // Resizing does not lay out the controls by itself, since the window procedure has no WM_SIZE
  // case; the call after this one does it for the new size.
  MoveToSuggestedRect(window, lParam);
  LayoutSetupControls(window);
}

}  // namespace

// Moves the window from ready to busy and starts the worker. The result comes back as
// kSetupResultMessage, which OnSetupResult handles on the UI thread.
void StartSetupOperation(HWND window) {
  SetupWindowState& state = SetupWindow();
  // Together with the switch to busy below, this keeps a second click from starting a second
  // worker: both happen on the UI thread before the thread exists.
  if (state.state != SetupState::Ready) return;
  const bool uninstall = IsUninstallMode();
  state.state = SetupState::Busy;
  state.errorText.clear();
  // Asked before the worker starts, because the install itself could change the answer.
  // ApplySetupResult uses it later to decide on a restart.
  state.appWasRunning = !uninstall && IsAppInstanceRunning();
  state.appRestarted = false;
  LayoutSetupControls(window);
  SetupRequest request{.window = window,
                       .isUninstall = uninstall,
                       .installDir = CurrentSetupOptions().installDir,
                       .remoteUnlock = state.remoteUnlockChoice,
                       .desktopShortcut = state.desktopShortcutChoice};
  // The request is moved into the thread, as this function returns while the worker still runs.
  // Detaching is needed because destroying a joinable std::thread ends the process.
  std::thread(RunSetupWorker, std::move(request)).detach();
}

LRESULT SetupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_CLOSE:
      // Alt+F4, the window manager's close: like the close button, never while the install runs
      // in this process.
      if (MayCloseSetupWindow(SetupWindow().state)) DestroyWindow(window);
      // Returned even when the close is refused, since DefWindowProcW would destroy the window on
      // WM_CLOSE.
      return 0;
    case WM_DESTROY:
      // Ends the message loop once the window is gone, whichever path destroyed it.
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      PaintSetupWindow(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased; the paint covers it completely, and a separate erase
      // would flicker.
      return 1;
    case WM_DRAWITEM:
      DrawSetupControl(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProcW(window, message, wParam, lParam);
      // Reporting the client area as a caption lets Windows drag the window by it. The buttons are
      // windows of their own with their own hit test, so they still receive clicks.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_DPICHANGED:
      OnDpiChanged(window, wParam, lParam);
      return 0;
    case WM_COMMAND:
      // Other notifications and unknown ids go on to DefWindowProcW.
      if (HIWORD(wParam) == BN_CLICKED && OnCommand(window, LOWORD(wParam))) return 0;
      break;
    case kSetupResultMessage:
      OnSetupResult(window, wParam, lParam);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace brindle
