// The system folder ("C:\Windows\System32"), where the tools the program runs live (tar.exe,
// sc.exe, icacls.exe, pnputil.exe): always taken from the system, never from the search path.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// Empty when the system cannot say.
std::u16string SystemDirectory();
// The tool of that name in the system folder; empty when the folder is unknown.
std::u16string SystemProgramPath(std::u16string_view program);

}  // namespace brindle
