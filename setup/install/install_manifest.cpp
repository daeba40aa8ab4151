/*
 * Stores the manifest as UTF-8 lines and reads it back, in pieces of at most 1 MiB. Failures are
 * not reported: a reader sees a shorter or empty list, and a writer just stops. ManifestPathKey
 * touches no file and only gives paths a common form for comparison.
 */
#include "setup/install/install_manifest.h"

#include <algorithm>

#include "foundation/path_normalization.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/windows.h"

namespace brindle {

namespace {

ScopedHandle OpenManifest(std::u16string_view path, DWORD access, DWORD disposition) {
  // A string_view need not end in a terminator, which CreateFileW requires.
  const std::u16string terminated(path);
  // Readers share the file with each other; a writer shares it with nobody, so its open fails
  // while another handle is reading.
  return ScopedHandle(ValidHandleOrNull(CreateFileW(terminated.c_str(), access, access == GENERIC_READ ? FILE_SHARE_READ : 0,
                                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

std::vector<std::u16string> SplitLines(const std::string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line counts even without a line feed: "a\r\n\r\nb" gives "a" and "b".
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(Utf8ToWide(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::u16string ManifestPathKey(std::u16string_view path) {
  std::u16string key = NormalizePath(path);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return key;
}

std::vector<std::u16string> ReadInstallManifest(std::u16string_view path) {
  ScopedHandle file = OpenManifest(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return {};
  LARGE_INTEGER size{};
  // The size is checked before it is cast and used as the length of the buffer.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 1 ||
      static_cast<unsigned long long>(size.QuadPart) > kInstallManifestMaxBytes) {
    return {};
  }
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const DWORD want = static_cast<DWORD>(std::min(text.size() - filled, kInstallManifestPieceBytes));
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data() + filled, want, &got, nullptr) || got == 0) break;  // Keep what was read.
    filled += got;
  }
  // After an early end the rest of the buffer is zero bytes, which would otherwise join the last
  // line.
  text.resize(filled);
  return SplitLines(text);
}

void WriteInstallManifest(std::u16string_view path, const std::vector<std::u16string>& relativePaths) {
  std::string text;
  for (const std::u16string& relative : relativePaths) text += WideToUtf8(relative) + "\n";
  // CREATE_ALWAYS empties an existing file at once, so an empty list leaves an empty file, which
  // reads back as no entries.
  ScopedHandle file = OpenManifest(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return;
  for (std::size_t done = 0; done < text.size();) {
    const DWORD piece = static_cast<DWORD>(std::min(text.size() - done, kInstallManifestPieceBytes));
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data() + done, piece, &written, nullptr) || written == 0) return;
    done += written;
  }
}

}  // namespace brindle
