#include "platform/shell32/shell_link_format.h"

#include <string_view>

namespace brindle::platform {

namespace {

// [MS-SHLLINK] 2.1.1 LinkFlags.
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kHeaderSize = 0x4C;
// 2.3: a header this large carries the Unicode offsets as well.
constexpr std::uint32_t kLinkInfoHeaderSize = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kShowNormal = 1;

class Writer {
 public:
  void U16(std::uint16_t v) { Bytes(&v, 2); }
  void U32(std::uint32_t v) { Bytes(&v, 4); }
  void U64(std::uint64_t v) { Bytes(&v, 8); }
  void Raw(std::initializer_list<std::uint8_t> bytes) { out_.insert(out_.end(), bytes); }
  void Wide(std::u16string_view text, bool terminate) {
    for (char16_t c : text) U16(c);
    if (terminate) U16(0);
  }
  // The ANSI path: characters outside ASCII become "?", as a code page without them writes them.
  void Ansi(std::u16string_view text) {
    for (char16_t c : text) out_.push_back(c < 0x80 ? static_cast<std::uint8_t>(c) : '?');
    out_.push_back(0);
  }
  // 2.4 StringData: a character count, then the characters without a terminator.
  void CountedString(std::u16string_view text) {
    U16(static_cast<std::uint16_t>(text.size()));
    Wide(text, false);
  }
  std::vector<std::uint8_t>& bytes() { return out_; }

 private:
  void Bytes(const void* data, std::size_t size) {  // Little-endian, as x86-64 stores them.
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> LinkInfo(std::u16string_view target) {
  constexpr std::uint32_t kVolumeIdSize = 0x11;  // Four fields and an empty label.
  const std::uint32_t localBasePath = kLinkInfoHeaderSize + kVolumeIdSize;
  const std::uint32_t commonPathSuffix = localBasePath + static_cast<std::uint32_t>(target.size()) + 1;
  const std::uint32_t localBasePathUnicode = commonPathSuffix + 1;
  const std::uint32_t commonPathSuffixUnicode =
      localBasePathUnicode + static_cast<std::uint32_t>(target.size() + 1) * 2;
  const std::uint32_t size = commonPathSuffixUnicode + 2;
  Writer w;
  w.U32(size);
  w.U32(kLinkInfoHeaderSize);
  w.U32(kVolumeIdAndLocalBasePath);
  w.U32(kLinkInfoHeaderSize);  // VolumeID follows the header.
  w.U32(localBasePath);
  w.U32(0);  // No network location.
  w.U32(commonPathSuffix);
  w.U32(localBasePathUnicode);
  w.U32(commonPathSuffixUnicode);
  w.U32(kVolumeIdSize);
  w.U32(kDriveFixed);
  w.U32(0);     // Drive serial number: unknown.
  w.U32(0x10);  // The label follows the four fields.
  w.Raw({0});
  w.Ansi(target);
  w.Raw({0});  // Empty common path suffix.
  w.Wide(target, true);
  w.U16(0);
  return std::move(w.bytes());
}

}  // namespace

std::vector<std::uint8_t> SerializeShellLink(const ShellLinkFields& fields) {
  std::uint32_t flags = kIsUnicode | kHasLinkInfo;
  if (!fields.description.empty()) flags |= kHasName;
  if (!fields.workingDirectory.empty()) flags |= kHasWorkingDir;
  if (!fields.arguments.empty()) flags |= kHasArguments;
  if (!fields.iconLocation.empty()) flags |= kHasIconLocation;
  Writer w;
  w.U32(kHeaderSize);
  w.Raw({0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
  w.U32(flags);
  w.U32(fields.targetAttributes);
  w.U64(0);  // Creation, access and write times of the target: not recorded.
  w.U64(0);
  w.U64(0);
  w.U32(0);  // Target size: not recorded.
  w.U32(static_cast<std::uint32_t>(fields.iconIndex));
  w.U32(kShowNormal);
  w.U16(0);  // No hot key.
  w.U16(0);
  w.U32(0);
  w.U32(0);
  const std::vector<std::uint8_t> info = LinkInfo(fields.target);
  w.bytes().insert(w.bytes().end(), info.begin(), info.end());
  if (flags & kHasName) w.CountedString(fields.description);
  if (flags & kHasWorkingDir) w.CountedString(fields.workingDirectory);
  if (flags & kHasArguments) w.CountedString(fields.arguments);
  if (flags & kHasIconLocation) w.CountedString(fields.iconLocation);
  w.U32(0);  // Terminal block.
  return std::move(w.bytes());
}

}  // namespace brindle::platform
