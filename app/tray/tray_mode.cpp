// Tray mode, the default role: the start-up sequence on the main thread, the message loop and
// the orderly end of the workers.
#include <thread>

#include "app/mode_entries.h"
#include "app/process_stop.h"
#include "app/service/service_start.h"
#include "app/tray/tray_instance.h"
#include "app/tray/tray_state.h"
#include "app/tray/tray_window.h"
#include "app/tray/tray_workers.h"
#include "capture/wgc/wgc_bridge_server.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/login_item.h"

namespace brindle {

// Returns 1 when the host mutex or the window cannot be created, 0 when another tray keeps the
// role or the host runs elsewhere, and otherwise the in-process host's exit code.
int RunTrayMode(HINSTANCE instance, bool quiet) {
  const bool openPanel = !quiet;
  const bool serviceEnabled = IsServiceEnabled();
  // An enabled service counts as the host even before it runs, so the tray does not start a rival
  // host in the meantime.
  const bool hostElsewhere = serviceEnabled || IsGlobalHostRunning();

  ScopedHandle hostMutex;
  if (!hostElsewhere) {
    hostMutex.reset(CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Host"));
    if (!hostMutex) return 1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      // A tray of this session already hosts.
      if (openPanel) LaunchPanel();
      return 0;
    }
  }
  // Must come before the window is created: CloseOtherTray looks for the window class
  // "BrindleHost" and would otherwise be able to find this process's own window.
  ScopedHandle trayMutex(AcquireTrayInstance(hostElsewhere, serviceEnabled, openPanel));
  if (!trayMutex) return 0;

  EnsureLoginItemOnce();

  SetTrayTaskbarCreatedMessage(RegisterWindowMessageW(u"TaskbarCreated"));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TrayWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = u"BrindleHost";
  RegisterClassW(&windowClass);
  // Never shown, yet an ordinary top-level window: the "TaskbarCreated" broadcast and FindWindowW
  // would not reach a message-only one.
  HWND window = CreateWindowExW(0, u"BrindleHost", u"Brindle", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  NOTIFYICONDATAW icon = TrayIconRecord(instance, window);
  SetTrayIcon(icon);
  Shell_NotifyIconW(NIM_ADD, &icon);

  // Published before the threads start, so that they can find it from their first wait on.
  ScopedHandle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetTrayWakeEvent(wake.get());

  int hostExitCode = 0;
  std::thread pollThread(TrayStatusPollThread);
  std::thread bridgeThread;
  std::thread hostThread;
  std::thread serviceStartThread;
  if (hostElsewhere) {
    bridgeThread = std::thread([] { RunWgcBridgeServer(ProcessStopFlag); });
  } else {
    hostThread = std::thread(InProcessHostThread, &hostExitCode, window);
  }
  // A quiet start with only a global host present has no service to start and no panel to open.
  if (hostElsewhere && (openPanel || serviceEnabled)) {
    serviceStartThread = std::thread(TrayServiceStartThread, TrayServiceStartArgs{openPanel, serviceEnabled, window});
  }
  if (!hostElsewhere && openPanel) LaunchPanel();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // WM_DESTROY has usually done both already; repeating them is harmless and covers a loop that
  // ended because GetMessageW failed.
  RequestProcessStop();
  SetEvent(wake.get());
  // The workers must be finished before the event is closed and before `hostExitCode`, a local the
  // host thread gets by pointer, is read. Threads that were not started are not joinable.
  for (std::thread* thread : {&serviceStartThread, &pollThread, &bridgeThread, &hostThread}) {
    if (thread->joinable()) thread->join();
  }
  SetTrayWakeEvent(nullptr);
  wake.reset();
  return hostElsewhere ? 0 : hostExitCode;
}

}  // namespace brindle
