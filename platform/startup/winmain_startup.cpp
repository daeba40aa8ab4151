// The program's start: a Linux main that does what the Windows loader and C runtime do before
// wWinMain, and hands the exit code back to the system.
#include <string>

#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/process_command_line.h"
#include "platform/kernel32/process_heap.h"
#include "platform/windows.h"

int main(int argc, char** argv) {
  brindle::platform::ConfigureProcessHeap();
  brindle::platform::InitProcessCommandLine(argc, argv);
  std::u16string tail = brindle::platform::CommandLineTail(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(), SW_SHOWDEFAULT);
}
