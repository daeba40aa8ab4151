// The start of a program linked with an entry point of its own (the linker's /ENTRY) in place of
// the C runtime's start-up: a Linux main that sets up the process's command line and calls the
// entry, which ends the process itself. BRINDLE_ENTRY_POINT names the entry function.
#include "platform/kernel32/process_command_line.h"

#ifndef BRINDLE_ENTRY_POINT
#error "BRINDLE_ENTRY_POINT must name the program's entry function"
#endif

[[noreturn]] void BRINDLE_ENTRY_POINT();

int main(int argc, char** argv) {
  brindle::platform::InitProcessCommandLine(argc, argv);
  BRINDLE_ENTRY_POINT();
}
