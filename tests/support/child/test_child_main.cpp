// A child program for the platform tests. Its first argument says what to do:
//   exit N                exit with code N
//   sleep MS              sleep, then exit 0
//   command-line FILE ... write GetCommandLineW (UTF-8) to the Linux file FILE, exit 0
//   hold-mutex NAME MS    create the named mutex, hold it MS milliseconds, exit 0
//   hold-mutex-crash NAME create the named mutex, then abort without closing it
//   set-event NAME        open the named event and set it, exit 0 (2 when it does not exist)
//   connect PORT MS FILE  connect to 127.0.0.1:PORT, write the connection's own port to the Linux
//                         file FILE, hold the connection MS milliseconds, exit 0 (2 when the
//                         connection fails)
//   window CLASS FILE     create a window of CLASS titled "child", append each message at or
//                         above WM_APP it gets to the Linux file FILE ("message wParam lParam"),
//                         exit 7 once WM_CLOSE destroyed it
//   post-close CLASS      post WM_CLOSE to the first window of CLASS, exit 0 (2 when there is none)
//   service NAME [MS]     run the service NAME under the dispatcher: RUNNING (accepting stop and
//                         session changes) until stopped, then STOPPED, after which its main
//                         returns MS milliseconds later; exit 0, or 3 when the dispatcher refuses
//                         (the process was not started as a service)
//   stubborn-tray MS      hold "Local\Brindle.Tray" and a "BrindleHost" window that ignores
//                         WM_CLOSE (an old tray that does not give way) for MS milliseconds,
//                         exit 0
//   squat-pipe NAME FILE  serve the named pipe NAME as its first instance, take one client and one
//                         message, impersonate the client and write the impersonation level of
//                         the thread's token (or "error <code>") to the Linux file FILE, exit 0
//                         (2 when the pipe cannot be created)
//   abort                 abort()
//   echo-command-line N   print GetCommandLineW (UTF-8) on standard output and "error output" on
//                         standard error, exit with code N
// Without arguments it exits with 100, unless BRINDLE_TEST_CHILD_PID_FILE names a Linux file: then
// it writes its process id there and sleeps 60 s (a program started with no command).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/advapi32/winsvc.h"
#include "platform/kernel32/thread_priority.h"
#include "platform/windows.h"
#include "platform/ws2_32/winsock2.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace {

void WriteWhole(const std::string& file, const std::string& text) {
  // Written under another name first, so a reader never sees half of it.
  const std::string partial = file + ".partial";
  std::ofstream(partial) << text;
  std::rename(partial.c_str(), file.c_str());
}

int SquatPipe(const std::u16string& name, const std::string& resultFile) {
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  std::string result;
  char message[256];
  DWORD got = 0;
  HANDLE token = nullptr;
  SECURITY_IMPERSONATION_LEVEL level{};
  DWORD size = 0;
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    result = "error " + std::to_string(GetLastError());
  } else if (!ReadFile(pipe, message, sizeof message, &got, nullptr) || !ImpersonateNamedPipeClient(pipe) ||
             !OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) ||
             !GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size)) {
    result = "error " + std::to_string(GetLastError());
  } else {
    result = std::to_string(static_cast<int>(level));
  }
  if (token != nullptr) CloseHandle(token);
  RevertToSelf();
  WriteWhole(resultFile, result);
  CloseHandle(pipe);
  return 0;
}

int HoldConnection(int port, DWORD milliseconds, const std::string& portFile) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<USHORT>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (socket == INVALID_SOCKET || connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) return 2;
  sockaddr_in local{};
  int length = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 2;
  // Written whole under another name first, so a reader never sees half of it.
  const std::string partial = portFile + ".partial";
  std::ofstream(partial) << ntohs(local.sin_port);
  if (std::rename(partial.c_str(), portFile.c_str()) != 0) return 2;
  Sleep(milliseconds);
  closesocket(socket);
  WSACleanup();
  return 0;
}

std::string gMessageFile;

LRESULT RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP) {
    std::ofstream(gMessageFile, std::ios::app) << message << " " << wParam << " " << lParam << "\n";
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(7);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunRecordingWindow(const std::u16string& className, const std::string& messageFile) {
  gMessageFile = messageFile;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = RecordingWindowProc;
  windowClass.lpszClassName = className.c_str();
  if (RegisterClassW(&windowClass) == 0) return 2;
  if (CreateWindowExW(0, className.c_str(), u"child", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr) == nullptr) {
    return 3;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}

LRESULT StubbornWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) return 0;
  if (message == WM_TIMER) {
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunStubbornTray(DWORD milliseconds) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Tray");
  if (mutex == nullptr) return 2;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = StubbornWindowProc;
  windowClass.lpszClassName = u"BrindleHost";
  if (RegisterClassW(&windowClass) == 0) return 2;
  HWND window = CreateWindowExW(0, u"BrindleHost", u"Brindle", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 3;
  SetTimer(window, 1, milliseconds, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CloseHandle(mutex);
  return 0;
}

std::u16string gServiceName;
SERVICE_STATUS_HANDLE gServiceStatus = nullptr;
HANDLE gServiceStop = nullptr;
DWORD gServiceLingerMs = 0;

void ReportService(DWORD state, DWORD controls) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, controls, 0, 0, 0, 0};
  SetServiceStatus(gServiceStatus, &status);
}

DWORD ScriptedServiceHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP) {
    ReportService(SERVICE_STOP_PENDING, 0);
    SetEvent(gServiceStop);
    return 0;
  }
  return control == SERVICE_CONTROL_INTERROGATE || control == SERVICE_CONTROL_SESSIONCHANGE ? 0
                                                                                          : ERROR_CALL_NOT_IMPLEMENTED;
}

void ScriptedServiceMain(DWORD, LPWSTR*) {
  gServiceStatus = RegisterServiceCtrlHandlerExW(gServiceName.c_str(), ScriptedServiceHandler, nullptr);
  if (gServiceStatus == nullptr) return;
  gServiceStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ReportService(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE);
  WaitForSingleObject(gServiceStop, INFINITE);
  ReportService(SERVICE_STOPPED, 0);
  Sleep(gServiceLingerMs);
}

int RunScriptedService(const std::u16string& name, DWORD lingerMs) {
  gServiceName = name;
  gServiceLingerMs = lingerMs;
  SERVICE_TABLE_ENTRYW table[] = {{gServiceName.data(), ScriptedServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    const char* pidFile = std::getenv("BRINDLE_TEST_CHILD_PID_FILE");
    if (pidFile == nullptr) return 100;
    const std::string partial = std::string(pidFile) + ".partial";
    std::ofstream(partial) << GetCurrentProcessId();
    if (std::rename(partial.c_str(), pidFile) != 0) return 2;
    Sleep(60000);
    return 0;
  }
  const std::string verb = argv[1];
  auto wide = [](const char* s) { return brindle::platform::Utf8ToUtf16(s); };
  if (verb == "exit" && argc == 3) return std::atoi(argv[2]);
  if (verb == "sleep" && argc == 3) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (verb == "command-line" && argc >= 3) {
    std::ofstream(argv[2]) << brindle::platform::Utf16ToUtf8(GetCommandLineW());
    return 0;
  }
  if (verb == "hold-mutex" && argc == 4) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(argv[2]).c_str());
    if (mutex == nullptr) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[3])));
    CloseHandle(mutex);
    return 0;
  }
  if (verb == "hold-mutex-crash" && argc == 3) {
    if (CreateMutexW(nullptr, FALSE, wide(argv[2]).c_str()) == nullptr) return 2;
    std::abort();
  }
  if (verb == "set-event" && argc == 3) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(argv[2]).c_str());
    if (event == nullptr) return 2;
    SetEvent(event);
    CloseHandle(event);
    return 0;
  }
  if (verb == "connect" && argc == 5) {
    return HoldConnection(std::atoi(argv[2]), static_cast<DWORD>(std::atoi(argv[3])), argv[4]);
  }
  if (verb == "window" && argc == 4) return RunRecordingWindow(wide(argv[2]), argv[3]);
  if (verb == "post-close" && argc == 3) {
    // WM_CLOSE to the first window of a class, as another process posts it.
    const HWND window = FindWindowW(wide(argv[2]).c_str(), nullptr);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
  }
  if (verb == "echo-command-line" && argc >= 3) {
    std::printf("%s\n", brindle::platform::Utf16ToUtf8(GetCommandLineW()).c_str());
    std::fprintf(stderr, "error output\n");
    return std::atoi(argv[2]);
  }
  if (verb == "service" && (argc == 3 || argc == 4)) {
    return RunScriptedService(wide(argv[2]), argc == 4 ? static_cast<DWORD>(std::atoi(argv[3])) : 0);
  }
  if (verb == "stubborn-tray" && argc == 3) return RunStubbornTray(static_cast<DWORD>(std::atoi(argv[2])));
  if (verb == "squat-pipe" && argc == 4) return SquatPipe(wide(argv[2]), argv[3]);
  if (verb == "abort") std::abort();
  return 100;
}
