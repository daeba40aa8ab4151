#include "platform/kernel32/system_programs.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/machine_model.h"

namespace brindle::platform {
namespace {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string TarWrapper(const std::string& machineRoot) {
  return "#!/bin/sh\n"
         "# tar.exe of the machine model: Windows paths become Linux paths, then bsdtar runs.\n"
         "root=" + ShellQuoted(machineRoot) + "\n"
         "for argument do\n"
         "  shift\n"
         "  case \"$argument\" in\n"
         "    [Cc]:[\\\\/]*) argument=\"$root/C$(printf '%s' \"${argument#??}\" | tr '\\\\' '/')\" ;;\n"
         "    [Zz]:[\\\\/]*) argument=\"$(printf '%s' \"${argument#??}\" | tr '\\\\' '/')\" ;;\n"
         "  esac\n"
         "  set -- \"$@\" \"$argument\"\n"
         "done\n"
         "exec bsdtar \"$@\"\n";
}

void WriteProgram(const std::string& path, const std::string& text) {
  std::ifstream existing(path, std::ios::binary);
  if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text) return;
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  chmod(temporary.c_str(), 0755);
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

void EnsureSystemPrograms() {
  const std::string folder = MachineFolder("C/Windows/System32");
  WriteProgram(folder + "/tar.exe", TarWrapper(MachineRootPath()));
}

}  // namespace brindle::platform
