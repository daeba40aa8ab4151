// Deletions at the next restart that an uninstall scheduled and a later install takes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// Drops the scheduled deletions of the files the install just wrote (relative to the install
// folder), so a restart after uninstall-then-install keeps them. Other entries stay.
void CancelPendingDeletions(std::u16string_view installFolder, const std::vector<std::u16string>& relativePaths);

}  // namespace brindle
