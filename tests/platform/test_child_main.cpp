// A child program for the platform tests. Its first argument says what to do:
//   exit N                exit with code N
//   sleep MS              sleep, then exit 0
//   command-line FILE ... write GetCommandLineW (UTF-8) to the Linux file FILE, exit 0
//   hold-mutex NAME MS    create the named mutex, hold it MS milliseconds, exit 0
//   hold-mutex-crash NAME create the named mutex, then abort without closing it
//   set-event NAME        open the named event and set it, exit 0 (2 when it does not exist)
//   abort                 abort()
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/windows.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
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
  if (verb == "abort") std::abort();
  return 100;
}
