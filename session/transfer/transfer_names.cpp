/*
 * Turns names and paths sent as text into ones Windows can store, in two ways. SplitRelativePath
 * refuses: one bad escape or segment rejects the whole path. SanitizeFileName repairs: it decodes
 * leniently, then cuts and replaces until a usable name remains, falling back to one built from
 * the clock. Both judge the text after decoding, so an escaped separator counts as a separator,
 * and both rely on IsReservedDosName.
 */
#include "session/transfer/transfer_names.h"

#include <cstdint>

#include "foundation/text.h"
#include "capture/encode_limits/fmtp_text.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// The byte of "%XY" at `at`, or -1.
int PercentByte(std::string_view text, std::size_t at) {
  // Both digits must lie inside the text: "%4" gives -1, "%41" gives 4 * 16 + 1 = 65, an 'A'.
  if (text[at] != '%' || at + 2 >= text.size()) return -1;
  const int high = HexDigitValue(text[at + 1]);
  const int low = HexDigitValue(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLowerAscii(std::string(a)) == ToLowerAscii(std::string(b));
}

std::uint64_t UnixTimeSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts units of 100 nanoseconds in two halves; 116444736000000000 of them are
  // 11644473600 seconds, which gives 0, the start of 1970.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::uint64_t kEpochDifferenceSeconds = 11644473600;  // 1601 to 1970
  return ticks / kTicksPerSecond - kEpochDifferenceSeconds;
}

bool IsReservedFileNameChar(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' || c == u'|' ||
         c == u'?' || c == u'*';
}

}  // namespace

std::optional<std::string> PercentDecodeSegment(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    const int byte = PercentByte(text, i);
    if (byte < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(byte));
    // Skips the two digits. The result is not decoded again: "%2541" becomes "%41", not "A".
    i += 2;
  }
  return decoded;
}

std::string PercentDecodeLenient(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two digits is copied as it is, so "100%" survives here, while
    // PercentDecodeSegment refuses it.
    const int byte = text[i] == '%' ? PercentByte(text, i) : -1;
    if (byte < 0) {
      decoded.push_back(text[i]);
      continue;
    }
    decoded.push_back(static_cast<char>(byte));
    i += 2;
  }
  return decoded;
}

bool IsReservedDosName(std::string_view name) {
  auto trimTrailing = [](std::string_view text, std::string_view characters) {
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
  };
  std::string_view base = trimTrailing(name, " .");
  // The name counts up to its first '.', without spaces before it: "nul .tar.gz" is cut to "nul "
  // and then to "nul".
  base = trimTrailing(base.substr(0, base.find('.')), " ");
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsAsciiNoCase(base, device)) return true;
  }
  // The length test comes first and guards base[3]. "COM1" matches; "COM0" and "COM10" do not.
  return base.size() == 4 && (EqualsAsciiNoCase(base.substr(0, 3), "COM") || EqualsAsciiNoCase(base.substr(0, 3), "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool IsValidPathSegment(std::string_view segment) {
  if (segment.empty() || segment.size() > kMaxPathSegmentBytes || segment == "." || segment == "..") return false;
  // Windows drops trailing dots and spaces, so "a." would end up as "a", a different name from the
  // one checked.
  if (segment.back() == ' ' || segment.back() == '.') return false;
  for (const char c : segment) {
    if (IsControlByte(static_cast<unsigned char>(c))) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  return !IsReservedDosName(segment);
}

std::optional<std::vector<std::string>> SplitRelativePath(std::string_view text, bool decode) {
  std::string path(text);
  if (decode) {
    // Decoded before splitting, so "a%2F..%2Fb" is seen as three segments and refused for its
    // "..".
    auto decoded = PercentDecodeSegment(text);
    if (!decoded) return std::nullopt;
    path = std::move(*decoded);
  }
  if (path.empty() || path.size() > kMaxRelativePathBytes) return std::nullopt;
  auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  if (isSeparator(path.front()) || isSeparator(path.back())) return std::nullopt;
  // A ':' could name a drive or an alternate data stream.
  for (const char c : path) {
    if (IsControlByte(static_cast<unsigned char>(c)) || c == ':') return std::nullopt;
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  // One step past the end, to take the last segment as well. "a//b" yields an empty segment in the
  // middle and is refused.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    std::string segment = path.substr(start, i - start);
    // Tested before adding: 32 segments pass, a 33rd refuses the path.
    if (!IsValidPathSegment(segment) || segments.size() == kMaxRelativePathSegments) return std::nullopt;
    segments.push_back(std::move(segment));
    start = i + 1;
  }
  return segments;
}

std::u16string SanitizeFileName(std::string_view headerText) {
  std::u16string name = Utf8ToWide(PercentDecodeLenient(headerText));
  // Comes after decoding, so "..%2Fa.txt" is cut to "a.txt". It must also precede the replacement
  // below, which would turn the separators into '_'.
  if (const auto separator = name.find_last_of(u"/\\"); separator != std::u16string::npos) {
    name.erase(0, separator + 1);
  }
  for (char16_t& c : name) {
    if (IsReservedFileNameChar(c)) c = u'_';
  }
  const auto first = name.find_first_not_of(u" \t");
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ' || name.back() == u'\t')) name.pop_back();
  // A name of only dots and spaces is empty by now and gets a name with the current second in it;
  // two such names within one second are equal.
  if (name.empty() || name == u"." || name == u"..") return u"file-" + Utf8ToWide(std::to_string(UnixTimeSeconds()));
  // Last, because trimming can uncover a device name: " con.txt" becomes "con.txt" and then
  // "_con.txt".
  if (IsReservedDosName(WideToUtf8(name))) name.insert(name.begin(), u'_');
  return name;
}

FileNameParts FileStem(std::u16string_view name) {
  const auto dot = name.rfind(u'.');
  // "archive.tar.gz" splits into "archive.tar" and ".gz"; stem and extension together always give
  // the name back.
  if (dot == std::u16string_view::npos || dot == 0 || name == u"." || name == u"..") return {std::u16string(name), {}};
  return {std::u16string(name.substr(0, dot)), std::u16string(name.substr(dot))};
}

std::string JoinRelativePath(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& segment : segments) {
    // Joins with '/' whatever separator the path came with: "a\b", once split, comes back as
    // "a/b".
    if (!joined.empty()) joined.push_back('/');
    joined += segment;
  }
  return joined;
}

bool IsValidTransferId(std::string_view id) {
  if (id.empty() || id.size() > kMaxTransferIdLength) return false;
  for (const char c : id) {
    // The set leaves out 0x1F, which separates the parts of a NameReservation key, so an id cannot
    // run into its neighbours there.
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace brindle
