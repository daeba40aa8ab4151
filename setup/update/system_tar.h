// Unpacking a downloaded archive with tar.exe of the system folder (the update's portable
// package, the display driver's archive).
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

enum class TarOutcome { kExtracted, kNotStarted, kFailed };

// Runs tar -xf `archive` -C `folder` (the folder must exist) and waits up to `timeoutMs`. A tar
// still running at the limit is ended and waited for before this returns, so that it never goes
// on writing into a folder the caller deletes or reuses; that counts as kFailed, as does an exit
// code other than 0.
TarOutcome ExtractWithSystemTar(const std::u16string& archive, const std::u16string& folder, std::uint32_t timeoutMs);

}  // namespace brindle
