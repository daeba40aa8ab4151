// The rules for names and paths that come from the browser: what an uploaded file may be called
// and where inside its destination it may go. Pure text: nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// Segments and relative paths stay well inside what Windows file systems accept.
constexpr std::size_t kMaxPathSegmentBytes = 240;
constexpr std::size_t kMaxRelativePathBytes = 1024;
constexpr std::size_t kMaxRelativePathSegments = 32;
constexpr std::size_t kMaxTransferIdLength = 48;

// Strict: every '%' needs two hexadecimal digits, else the whole text is refused.
std::optional<std::string> PercentDecodeSegment(std::string_view text);
// '%' with two hexadecimal digits becomes that byte; any other '%' stays.
std::string PercentDecodeLenient(std::string_view text);
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, also with an extension or trailing dots and spaces.
bool IsReservedDosName(std::string_view name);
// One folder or file name of a relative path (UTF-8).
bool IsValidPathSegment(std::string_view segment);
// A '/'- or '\'-separated path inside a dropped folder, percent-decoded first when `decode` is
// set; nothing when any part of it is refused.
std::optional<std::vector<std::string>> SplitRelativePath(std::string_view text, bool decode);
// A file name from a header, made safe: only its last component, no reserved characters, never
// empty, never a device name.
std::u16string SanitizeFileName(std::string_view headerText);

struct FileNameParts {
  std::u16string stem;
  std::u16string extension;  // with its '.', or empty
};
// Split before the last '.'; a name whose only '.' leads it (".profile"), "." and ".." are all
// stem.
FileNameParts FileStem(std::u16string_view name);
std::string JoinRelativePath(const std::vector<std::string>& segments);
// 1 to 48 of A-Z a-z 0-9 '_' '-'.
bool IsValidTransferId(std::string_view id);

}  // namespace brindle
