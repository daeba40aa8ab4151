// Windows paths inside the program, Linux paths below it. "Z:\" is the Linux root, so the
// program's folder /x/y/build/bin reads as "Z:\x\y\build\bin"; "C:\" is the folder "C" of the
// machine model. The "\\?\" prefix is accepted before a drive path. Other drives, UNC paths and
// device paths ("\\.\") have no mapping, except the null device "NUL" ("\\.\NUL"), which is
// /dev/null. Relative paths stay relative to the working folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle::platform {

// The Linux path for a Windows path, or nothing when the path has no mapping.
std::optional<std::string> LinuxPathFromWindows(std::u16string_view windowsPath);
// The Windows path for an absolute Linux path (backslashes, drive C: or Z:).
std::u16string WindowsPathFromLinux(std::string_view linuxPath);

}  // namespace brindle::platform
