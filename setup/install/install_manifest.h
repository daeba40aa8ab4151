// "install-manifest.txt": the files the last install copied, so that the next install removes
// what a new version no longer ships and an uninstall removes exactly what was installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

inline constexpr std::u16string_view kInstallManifestName = u"install-manifest.txt";
// A larger manifest is not ours: nobody installs four million bytes of file names.
inline constexpr std::size_t kInstallManifestMaxBytes = 4u * 1024 * 1024;
// Reads and writes go in pieces no larger than this.
inline constexpr std::size_t kInstallManifestPieceBytes = 1024 * 1024;

// The manifest's lines, UTF-8 converted, without line ends and empty lines. A missing or empty
// file, or one larger than kInstallManifestMaxBytes, gives none. Callers vet each entry with
// IsSafeRelativePath before they use it.
std::vector<std::u16string> ReadInstallManifest(std::u16string_view path);
// The form in which install paths compare: normalised, ASCII letters lower-cased (as Windows
// folds file names).
std::u16string ManifestPathKey(std::u16string_view path);
// Writes each path in UTF-8 followed by a line feed, replacing the file; write errors are not
// reported (a missing manifest only makes the next uninstall fall back to the fixed list).
void WriteInstallManifest(std::u16string_view path, const std::vector<std::u16string>& relativePaths);

}  // namespace brindle
