#include "platform/kernel32/system_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

// A link to the program of that name in the running program's own folder, when it is built.
void LinkBuiltProgram(const std::string& folder, const char* program) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  std::string source(self, static_cast<std::size_t>(length));
  source = source.substr(0, source.rfind('/') + 1) + program;
  const std::string link = folder + "/" + program;
  if (access(source.c_str(), X_OK) != 0 || access(link.c_str(), X_OK) == 0) return;
  unlink(link.c_str());  // a link to a program that is gone
  // A link another process made at the same moment is as good as ours.
  (void)symlink(source.c_str(), link.c_str());
}

}  // namespace

void EnsureSystemPrograms() {
  const std::string folder = MachineFolder("C/Windows/System32");
  WriteProgram(folder + "/tar.exe", TarWrapper(MachineRootPath()));
  LinkBuiltProgram(folder, "sc.exe");
  LinkBuiltProgram(folder, "icacls.exe");
  LinkBuiltProgram(folder, "pnputil.exe");
}

}  // namespace brindle::platform
