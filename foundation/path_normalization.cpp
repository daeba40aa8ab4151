#include "foundation/path_normalization.h"

#include <algorithm>
#include <vector>

#include "foundation/path.h"

namespace brindle {
namespace {

// How many characters of `path` its root covers (a UNC root may add a final "\" of its own).
std::size_t RootSpan(std::u16string_view path, const std::u16string& root) { return std::min(root.size(), path.size()); }

std::vector<std::u16string_view> Components(std::u16string_view rest) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsPathSeparator(rest[i])) {
      if (i > start) parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

std::u16string NormalizePath(std::u16string_view path) {
  if (path.empty()) return {};
  const std::u16string root = PathRoot(path);
  std::size_t position = RootSpan(path, root);
  const bool rooted = !root.empty() && root.back() == u'\\';
  if (rooted) {
    while (position < path.size() && IsPathSeparator(path[position])) ++position;
  }
  std::vector<std::u16string_view> kept;
  for (std::u16string_view part : Components(path.substr(position))) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!kept.empty() && kept.back() != u"..") {
        kept.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    kept.push_back(part);
  }
  std::u16string result = root;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += u'\\';
    result += kept[i];
  }
  return result.empty() ? u"." : result;
}

std::u16string TrimTrailingSeparators(std::u16string_view path) {
  const std::size_t rootSpan = RootSpan(path, PathRoot(path));
  std::size_t end = path.size();
  while (end > rootSpan && IsPathSeparator(path[end - 1])) --end;
  return std::u16string(path.substr(0, end));
}

bool IsDriveRoot(std::u16string_view path) {
  const std::u16string normalized = NormalizePath(path);
  return EqualsIgnoringCase(normalized, PathRoot(normalized));
}

bool IsSafeRelativePath(std::u16string_view path) {
  if (path.empty() || IsAbsolutePath(path) || IsPathSeparator(path[0])) return false;
  if (path.size() >= 2 && path[1] == u':') return false;
  for (std::u16string_view part : Components(path)) {
    if (part == u"." || part == u"..") return false;
  }
  return true;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

}  // namespace brindle
