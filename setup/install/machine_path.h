// The install folder in the machine's Path, so that "brindle" runs from any terminal.
#pragma once

#include <string_view>

namespace brindle {

inline constexpr char16_t kMachineEnvironmentKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Adds the folder to HKLM's "Path" once, or removes every segment equal to it (case aside),
// dropping empty segments either way; a change is written as REG_EXPAND_SZ and announced to
// every window. A missing or empty Path is never created or touched.
void UpdateMachinePath(std::u16string_view folder, bool add);

}  // namespace brindle
