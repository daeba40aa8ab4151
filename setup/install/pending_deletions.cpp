/*
 * Filters the system's list of file operations waiting for the next restart. It builds a set of
 * keys for the installed files, copies the entries that do not delete one of them and writes the
 * list back if it shrank.
 */
#include "setup/install/pending_deletions.h"

#include <set>

#include "foundation/path.h"
#include "platform/kernel32/pending_file_renames.h"
#include "setup/install/install_manifest.h"

namespace brindle {

namespace {

constexpr std::u16string_view kNtPrefix = u"\\??\\";

}  // namespace

void CancelPendingDeletions(std::u16string_view installFolder, const std::vector<std::u16string>& relativePaths) {
  const std::vector<std::u16string> entries = platform::ReadPendingFileRenames();
  if (entries.empty()) return;
  std::set<std::u16string> installed;
  for (const std::u16string& relative : relativePaths) installed.insert(ManifestPathKey(JoinPath(installFolder, relative)));
  std::vector<std::u16string> kept;
  // Entries come in pairs of source and destination; an empty destination means the source is to
  // be deleted, while a rename is kept even if its source matches.
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    std::u16string_view source = entries[i];
    if (source.starts_with(kNtPrefix)) source.remove_prefix(kNtPrefix.size());
    if (entries[i + 1].empty() && installed.contains(ManifestPathKey(source))) continue;
    kept.push_back(entries[i]);
    kept.push_back(entries[i + 1]);
  }
  if (kept.size() != entries.size()) platform::WritePendingFileRenames(kept);
}

}  // namespace brindle
