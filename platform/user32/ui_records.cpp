/*
 * Exchanges text with tests through files in the machine folder: records are appended without a
 * lock, relying on single appending writes, while answers are read and deleted under a file lock.
 * A record that cannot be opened or written is dropped silently, so recording never fails the
 * caller.
 */
#include "platform/user32/ui_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"

namespace brindle::platform {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The backslash is doubled so that a literal backslash followed by t stays distinct from an
    // escaped tab.
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

std::string WindowText(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return text;
}

void AppendUiRecord(std::string_view function, std::initializer_list<std::string> fields) {
  std::string line(function);
  line += "\t" + std::to_string(getpid());
  for (const std::string& field : fields) line += "\t" + Escaped(field);
  line += "\n";
  // One write of an O_APPEND descriptor: lines of concurrent processes never interleave.
  const int descriptor = open((MachineFolder("user32") + "/records").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor < 0) return;
  (void)!write(descriptor, line.data(), line.size());
  close(descriptor);
}

std::optional<std::string> TakeScriptedAnswer(std::string_view name) {
  const std::string folder = MachineFolder("user32/answers");
  // Held across the read and the removal, so two processes asking at once cannot both take the
  // same answer.
  MachineFileLock lock(folder + "/.lock");
  const std::string path = folder + "/" + std::string(name);
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  std::remove(path.c_str());
  // Trailing line ends are cut, so a file holding "3" and a line feed answers "3"; an empty file
  // answers an empty string, which differs from no answer.
  std::string answer = text.str();
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

}  // namespace brindle::platform
