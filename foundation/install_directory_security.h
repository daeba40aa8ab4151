// The protected security descriptor of the install folder.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// Owner Administrators; a protected DACL (nothing inherited from the parent) with full access for
// SYSTEM and Administrators and read-and-execute for Users, inherited by files and subfolders.
inline constexpr char16_t kInstallDirectorySddl[] =
    u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Applies kInstallDirectorySddl to the folder; on failure `error` gets a sentence ending in ")."
// with the Windows error number.
bool SecureInstallDirectory(std::u16string_view folder, std::u16string* error);

}  // namespace brindle
