/*
 * Turns an archive's entry name into a relative Windows path or refuses it. MakeSafeRelativePath
 * splits the name at either slash, drops empty and "." components, checks each remaining one and
 * joins them with backslashes; the output is assigned only on success. For example, "a//./b"
 * becomes "a\b".
 */
#include "setup/payload/payload_path.h"

#include <cstring>

#include "foundation/path.h"
#include "foundation/text.h"

namespace brindle {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAcceptedComponent(std::string_view component) {
  if (component == "..") return false;
  // The caller has already skipped empty components, which back() requires.
  if (component.back() == '.' || component.back() == ' ') return false;
  if (IsReservedDeviceName(component)) return false;
  for (const char c : component) {
    // The cast keeps UTF-8 bytes of 128 and above from counting as negative and being refused as
    // control bytes.
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\"*:<>?|", c) != nullptr) return false;
  }
  return true;
}

}  // namespace

bool IsReservedDeviceName(std::string_view component) {
  // Compares only the part before the first dot, so "nul.tar.gz" counts as a device just like
  // "nul".
  const std::string_view base = component.substr(0, component.find('.'));
  if (base.size() != 3 && base.size() != 4) return false;
  std::string upper;
  for (const char c : base) upper.push_back(UpperAscii(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  const std::string_view stem = std::string_view(upper).substr(0, 3);
  return upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9' && (stem == "COM" || stem == "LPT");
}

bool MakeSafeRelativePath(std::string_view entryPath, std::u16string* relativePath) {
  if (entryPath.empty() || IsSeparator(entryPath.front()) || entryPath.find('\0') != std::string_view::npos) {
    return false;
  }
  std::u16string result;
  std::size_t start = 0;
  while (start < entryPath.size()) {
    std::size_t end = start;
    while (end < entryPath.size() && !IsSeparator(entryPath[end])) ++end;
    const std::string_view component = entryPath.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (!IsAcceptedComponent(component)) return false;
    if (!result.empty()) result.push_back(u'\\');
    result += Utf8ToWide(component);
  }
  // A name such as "./" passes the first test yet leaves nothing to create.
  if (result.empty() || IsAbsolutePath(result)) return false;
  *relativePath = std::move(result);
  return true;
}

}  // namespace brindle
