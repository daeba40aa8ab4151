// The security descriptors set on files, kept in the machine model as SDDL so that what Linux
// mode bits cannot say (the owner's Windows name, inheritance, protection) can be read back.
// Records are keyed by device and inode; a record outlives its file until the inode is reused
// and set again.
#pragma once

#include <optional>
#include <string>

namespace brindle::platform {

bool StoreSecurityRecord(const std::string& linuxPath, const std::string& sddl);
// The SDDL last set on the file, or nothing.
std::optional<std::string> ReadSecurityRecord(const std::string& linuxPath);

}  // namespace brindle::platform
