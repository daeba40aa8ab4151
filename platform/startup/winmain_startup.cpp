// The program's start: a Linux main that does what the Windows loader and C runtime do before
// wWinMain, and hands the exit code back to the system.
#include <malloc.h>

#include <string>

#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/process_command_line.h"
#include "platform/windows.h"

// Windows serves every thread from one process heap. glibc gives each thread an arena of its own
// (up to eight per core), where memory a finished connection thread freed stays out of reach of
// the others: a few arenas keep threads from queueing on one lock without that waste.
constexpr int kHeapArenas = 4;

int main(int argc, char** argv) {
  mallopt(M_ARENA_MAX, kHeapArenas);
  brindle::platform::InitProcessCommandLine(argc, argv);
  std::u16string tail = brindle::platform::CommandLineTail(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(), SW_SHOWDEFAULT);
}
