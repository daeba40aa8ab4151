/*
 * Turns a program's arguments into one line and appends it to that program's log, creating the log
 * on first use.
 */
#include "platform/programs/common/recorded_call.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/base/machine_model.h"

namespace brindle::platform {

bool RecordProgramCall(const char* name, int argc, char** argv) {
  std::string line;
  // Starts at 1 to leave out the program's own name; a call without arguments still records an
  // empty line.
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "\t" : "") + std::string(argv[i]);
  line += '\n';
  const std::string path = MachineFolder("programs") + "/" + name + ".log";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return false;
  // One write of the whole line: calls from several processes never interleave.
  const bool written = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(file);
  return written;
}

}  // namespace brindle::platform
