/*
 * Reads and orders the version texts of update manifests, and checks their digests and mirror
 * lists. ParseSemVer strips the prefix and suffixes, then reads up to three numbers through
 * ScanInt; text it cannot accept yields a SemVer with valid false. IsVersionNewer relies on that
 * flag, so an unreadable version on either side never counts as an update.
 */
#include "setup/update/update_version.h"

#include <cctype>
#include <limits>

namespace brindle {
namespace {

enum class ScanResult { kRead, kMismatch, kOverflow };

// One "%d" of the C scan: blanks, an optional sign, digits. Unlike the C scan, a value outside
// 32 bits is reported instead of being undefined.
ScanResult ScanInt(std::string_view text, std::size_t& at, std::int32_t& value) {
  // Works on a copy of the position, so `at` and `value` change only when a number was read.
  std::size_t i = at;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return ScanResult::kMismatch;
  std::int64_t magnitude = 0;
  // One above the largest 32-bit value, 2147483648, because -2147483648 is still allowed. Testing
  // after each digit stops long before the 64-bit magnitude could overflow.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    magnitude = magnitude * 10 + (text[i++] - '0');
    if (magnitude > kLimit) return ScanResult::kOverflow;
  }
  if (!negative && magnitude == kLimit) return ScanResult::kOverflow;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  at = i;
  return ScanResult::kRead;
}

}  // namespace

SemVer ParseSemVer(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build text is cut before the dash is sought, so "2.1.0+build-7" becomes "2.1.0" and not a
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string preRelease;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    preRelease = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  std::int32_t numbers[3] = {0, 0, 0};
  int read = 0;
  std::size_t at = 0;
  for (; read < 3; ++read) {
    if (read > 0) {
      if (at >= text.size() || text[at] != '.') break;
      ++at;
    }
    const ScanResult result = ScanInt(text, at, numbers[read]);
    // An overflow rejects the whole version, while a mismatch only ends the reading: "2.1.x" stops
    // with two numbers read and counts as 2.1.0.
    if (result == ScanResult::kOverflow) return {};
    if (result == ScanResult::kMismatch) break;
  }
  if (read < 2) return {};
  return SemVer{numbers[0], numbers[1], read == 3 ? numbers[2] : 0, std::move(preRelease), true};
}

bool IsVersionNewer(std::string_view candidate, std::string_view current) {
  const SemVer a = ParseSemVer(candidate);
  const SemVer b = ParseSemVer(current);
  if (!a.valid || !b.valid) return false;
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  if (a.patch != b.patch) return a.patch > b.patch;
  // Reached with equal numbers: 2.1.0 is newer than 2.1.0-rc1, and the reverse is false.
  if (a.preRelease.empty() != b.preRelease.empty()) return a.preRelease.empty();
  return a.preRelease > b.preRelease;
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void ReadJsonStringArray(JsonRef value, std::vector<std::string>& out) {
  if (!IsJsonArray(value)) return;
  // Array order is kept, since it becomes the order in which mirrors are tried.
  for (const JsonValue& element : value->elements) {
    if (!IsJsonString(element)) continue;
    std::string text = ReadJsonString(element, "");
    if (!text.empty()) out.push_back(std::move(text));
  }
}

std::string GetPlatformKey() { return "windows-x64"; }

}  // namespace brindle
