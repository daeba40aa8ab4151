/*
 * Thread bodies that run beside the tray window: one polls the local host's status page, one runs
 * the host inside this process, and one starts the service and then opens the panel. Each checks
 * ProcessStopFlag between its steps, so a closing tray is not followed by new windows or requests.
 * Results reach the tray as stored state (StoreTrayUpdateStatus, SetTrayPendingError) and as
 * posted messages.
 */
#include "app/tray/tray_workers.h"

#include <string>

#include "app/process_stop.h"
#include "app/service/service_start.h"
#include "app/tray/tray_instance.h"
#include "foundation/json_parser.h"
#include "foundation/scoped_internet_handle.h"
#include "foundation/system/com_init_guard.h"
#include "foundation/text.h"
#include "host/run_host.h"
#include "panel/local_host_port.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {
namespace {

constexpr DWORD kStepMs = 100;
constexpr std::uint32_t kFastPollMs = 2000;
constexpr std::uint32_t kSlowPollMs = 15000;
constexpr DWORD kReadPieceBytes = 4096;
// The status JSON is a few KiB; anything this large is not our host's.
constexpr std::size_t kMaxStatusBytes = 0x40000;


bool IsBusyState(const std::string& state) {
  return state == "downloading" || state == "verifying" || state == "installing";
}

}  // namespace

// Callers must check the stop flag again afterwards, because the return does not tell a wake-up
// from a timeout.
void TrayWait(std::uint32_t milliseconds) {
  if (HANDLE wake = TrayWakeEvent()) {
    WaitForSingleObject(wake, milliseconds);
    return;
  }
  const ULONGLONG start = GetTickCount64();
  while (!ProcessStopFlag.load() && GetTickCount64() - start < milliseconds) Sleep(kStepMs);
}

bool FetchTrayUpdateStatus(TrayUpdateStatus& status) {
  ScopedInternetHandle session(WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  if (session.get() == nullptr) return false;
  // Short limits matter because the stop flag is not looked at again until the body is being read.
  WinHttpSetTimeouts(session.get(), 500, 500, 500, 1000);
  const std::uint16_t port = LocalHostPort();
  ScopedInternetHandle connection(WinHttpConnect(session.get(), u"127.0.0.1", port, 0));
  if (connection.get() == nullptr) return false;
  ScopedInternetHandle request(WinHttpOpenRequest(connection.get(), u"GET", u"/api/status", nullptr, nullptr, nullptr, 0));
  if (request.get() == nullptr) return false;
  const std::u16string origin = u"Origin: http://127.0.0.1:" + Utf8ToWide(std::to_string(port)) + u"\r\n";
  WinHttpAddRequestHeaders(request.get(), origin.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
  // With redirects off, a 3xx answer arrives as it is and fails the check for 200 below.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  if (!WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  DWORD statusCode = 0;
  DWORD size = sizeof statusCode;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                           &statusCode, &size, nullptr) ||
      statusCode != 200) {
    return false;
  }
  std::string body;
  char piece[kReadPieceBytes];
  for (;;) {
    if (ProcessStopFlag.load()) return false;
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), piece, sizeof piece, &read)) return false;
    if (read == 0) break;
    // Checked before appending, so the body never grows past 262144 bytes; exactly that many is
    // still accepted.
    if (body.size() + read > kMaxStatusBytes) return false;
    body.append(piece, read);
  }
  JsonValue parsed = ParseJson(body);
  JsonRef update = FindJsonMember(parsed, "update");
  if (!IsJsonObject(update)) return false;
  status.state = ReadJsonStringMember(update, "state", "idle");
  status.available = ReadJsonStringMember(update, "available", "");
  return true;
}

// A failed fetch stores nothing, so the last known status stays, and the next try comes after the
// slow interval. For example, "downloading" is asked again after 2 s, "idle" after 15 s.
void TrayStatusPollThread() {
  TrayWait(kFastPollMs);
  while (!ProcessStopFlag.load()) {
    bool fast = false;
    TrayUpdateStatus status;
    if (FetchTrayUpdateStatus(status)) {
      StoreTrayUpdateStatus(status);
      fast = IsBusyState(status.state);
    }
    TrayWait(fast ? kFastPollMs : kSlowPollMs);
  }
}

// `exitCode` is written only on failure, so the caller sets its starting value and keeps it alive
// until this thread ends.
void InProcessHostThread(int* exitCode, HWND trayWindow) {
  RoInitialize(RO_INIT_MULTITHREADED);
  std::string error;
  if (!RunHost(ProcessStopFlag, &error)) {
    const std::u16string text = Utf8ToWide(error);
    OutputDebugStringW(text.c_str());
    // A host that ends because the tray is closing has nothing to tell the user.
    if (!ProcessStopFlag.load()) MessageBoxW(nullptr, text.c_str(), u"Brindle", MB_ICONERROR);
    *exitCode = 1;
  }
  // Posted after the exit code is written, so the value is in place when the window handles the
  // close.
  PostMessageW(trayWindow, WM_CLOSE, 0, 0);
  RoUninitialize();
}

void TrayServiceStartThread(TrayServiceStartArgs args) {
  ComInitGuard com = InitComSta();
  bool skipWait = false;
  if (args.serviceEnabled && !ProcessStopFlag.load()) {
    const ServiceStartResult result = EnsureServiceRunning(args.openPanel, &ProcessStopFlag);
    // These codes skip the wait for the host, but the panel is still launched.
    skipWait = result.code == 3 || result.code == 4 || result.code == 5;
    if (result.code == 5 && args.openPanel && !ProcessStopFlag.load() && !result.message.empty()) {
      const std::u16string text = Utf8ToWide(result.message);
      OutputDebugStringW(text.c_str());
      // The text is stored before the message is posted, so the window finds it when it handles
      // the message.
      SetTrayPendingError(text);
      PostMessageW(args.trayWindow, kTrayShowErrorMessage, 0, 0);
    }
  }
  if (args.openPanel && !ProcessStopFlag.load()) {
    // The result of the wait is ignored: the panel opens either way, unless the stop flag was set
    // meanwhile.
    if (!skipWait) WaitForGlobalHost(5000);
    if (!ProcessStopFlag.load()) LaunchPanel();
  }
}

}  // namespace brindle
