/*
 * Reads a tar archive held in memory and writes its files and folders below a destination.
 * ExtractTar steps from header to header in 512-byte blocks; a PAX or long-name header only fills
 * PendingEntry, which the next file or folder entry uses up. Sizes are checked against the archive
 * before data is touched, and names go through MakeSafeRelativePath before they reach the disk.
 * The first failure stops the run with a sentence in `error`; entries already written stay, so
 * cleaning up is the caller's task.
 */
#include "setup/payload/tar_reader.h"

#include <algorithm>
#include <optional>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"
#include "setup/payload/payload_path.h"

namespace brindle {
namespace {

constexpr std::size_t kBlockSize = 512;
// The largest size that still rounds up to a whole block within 64 bits.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFFFFFFE00;
constexpr std::size_t kMaxLongPath = 4096;
constexpr std::uint32_t kWritePieceBytes = 1048576;

// Header fields (POSIX ustar).
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameSize = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kPrefixOffset = 345;
constexpr std::size_t kPrefixSize = 155;

// The view ends at the first NUL, or at the field's end when the text fills it completely.
std::string_view FieldText(const std::uint8_t* header, std::size_t offset, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(header + offset);
  return std::string_view(begin, std::find(begin, begin + size, '\0') - begin);
}

bool IsZeroBlock(const std::uint8_t* block) {
  return std::all_of(block, block + kBlockSize, [](std::uint8_t b) { return b == 0; });
}

// 1 and 512 give 512, 513 gives 1024. A size above kMaxEntrySize would wrap, so ExtractTar tests
// that bound first.
std::uint64_t PaddedSize(std::uint64_t size) { return (size + kBlockSize - 1) / kBlockSize * kBlockSize; }

// The entry's data fits after its header at `offset`.
bool EntryFits(std::size_t offset, std::size_t total, std::uint64_t size) {
  // Needs a whole header at `offset`, or the subtraction would wrap.
  const std::uint64_t left = total - offset - kBlockSize;
  return size <= left && PaddedSize(size) <= left;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What extended headers say about the next entry.
struct PendingEntry {
  // An unset value means the header's own field applies; a PAX path wins over a GNU long name.
  std::optional<std::string> paxPath;
  std::optional<std::uint64_t> paxSize;
  std::optional<std::string> longName;
  bool Empty() const { return !paxPath && !paxSize && !longName; }
};

bool ParsePaxSize(std::string_view value, std::uint64_t* size, std::u16string* error) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), IsDigit)) {
    *error = u"Invalid PAX size.";
    return false;
  }
  std::uint64_t result = 0;
  for (const char c : value) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying whether result * 10 + digit would still fit in 64 bits.
    if (result > (UINT64_MAX - digit) / 10) {
      *error = u"PAX size overflow.";
      return false;
    }
    result = result * 10 + digit;
  }
  *size = result;
  return true;
}

// Records of "<length> <key>=<value>\n", each length counting the whole record.
bool ParsePaxRecords(std::string_view data, PendingEntry& pending, std::u16string* error) {
  std::size_t position = 0;
  while (position < data.size()) {
    const std::size_t left = data.size() - position;
    std::size_t digits = 0;
    std::uint64_t length = 0;
    while (digits < left && IsDigit(data[position + digits])) {
      length = length * 10 + static_cast<unsigned>(data[position + digits] - '0');
      ++digits;
      // Tested at each digit, so a long run of digits is refused before `length` can wrap.
      if (length > left) {
        *error = u"PAX record length overflow.";
        return false;
      }
    }
    // The record "12 path=abc\n" counts 2 digits, a blank, 8 characters and the newline. A length
    // below digits + 2 has no room for the blank and newline, and would make the substr length
    // below wrap.
    if (digits == 0 || digits >= left || data[position + digits] != ' ' || length < digits + 2 ||
        data[position + length - 1] != '\n') {
      *error = u"Malformed PAX extended header.";
      return false;
    }
    const std::string_view record = data.substr(position + digits + 1, length - digits - 2);
    position += length;
    const std::size_t equals = record.find('=');
    // A record without "=" is skipped, as are other keys; of repeated keys the last one counts.
    if (equals == std::string_view::npos) continue;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      if (value.empty() || value.size() > kMaxLongPath) {
        *error = u"Invalid PAX path.";
        return false;
      }
      pending.paxPath = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      if (!ParsePaxSize(value, &size, error)) return false;
      pending.paxSize = size;
    }
  }
  return true;
}

bool WriteStagedFile(const std::u16string& target, const std::uint8_t* data, std::uint64_t size, std::u16string* error) {
  // The archive need not list a folder before the files in it.
  if (!CreateDirectories(ParentPath(target))) {
    *error = u"Could not create staged parent directory.";
    return false;
  }
  // CREATE_ALWAYS empties an existing file, so a later entry of the same name replaces the earlier
  // one. Size 0 skips the loop and leaves an empty file.
  ScopedHandle file(ValidHandleOrNull(
      CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) {
    *error = u"Could not write staged file.";
    return false;
  }
  for (std::uint64_t written = 0; written < size;) {
    const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(size - written, kWritePieceBytes));
    DWORD done = 0;
    if (!WriteFile(file.get(), data + written, piece, &done, nullptr) || done != piece) {
      *error = u"Failed writing staged payload file.";
      return false;
    }
    written += piece;
  }
  return true;
}

}  // namespace

bool ParseTarNumber(const std::uint8_t* field, std::uint64_t* value) {
  constexpr std::size_t kFieldSize = 12;
  std::uint64_t result = 0;
  // The top bit marks a base-256 number, highest byte first: 0x80, nine zero bytes, 0x01, 0x00 is
  // 256.
  if (field[0] & 0x80) {
    if (field[0] & 0x40) return false;  // A negative base-256 number.
    result = field[0] & 0x7F;
    for (std::size_t i = 1; i < kFieldSize; ++i) {
      if (result > (UINT64_MAX >> 8)) return false;
      result = (result << 8) | field[i];
    }
    *value = result;
    return true;
  }
  // Octal digits, possibly after blanks or NULs: "00000001750" is 1000, and an entirely blank
  // field is 0. Whatever follows the first blank or NUL after the digits is ignored.
  std::size_t i = 0;
  while (i < kFieldSize && (field[i] == 0 || field[i] == ' ')) ++i;
  for (; i < kFieldSize && field[i] != 0 && field[i] != ' '; ++i) {
    if (field[i] < '0' || field[i] > '7') return false;
    if (result > (UINT64_MAX >> 3)) return false;
    result = (result << 3) | static_cast<std::uint64_t>(field[i] - '0');
  }
  *value = result;
  return true;
}

bool ExtractTar(const std::uint8_t* data, std::size_t size, std::u16string_view destination, std::u16string* error) {
  std::u16string ignored;
  if (error == nullptr) error = &ignored;
  PendingEntry pending;
  std::size_t offset = 0;
  // `offset` never exceeds `size`, which keeps this unsigned subtraction from wrapping.
  while (size - offset >= kBlockSize) {
    const std::uint8_t* header = data + offset;
    // One zero block is taken as the end; what follows is not read.
    if (IsZeroBlock(header)) break;
    std::uint64_t entrySize = 0;
    if (!ParseTarNumber(header + kSizeOffset, &entrySize) || entrySize > kMaxEntrySize) {
      *error = u"Corrupted tar header size.";
      return false;
    }
    if (!EntryFits(offset, size, entrySize)) {
      *error = u"Truncated tar payload.";
      return false;
    }
    std::uint64_t next = offset + kBlockSize + PaddedSize(entrySize);
    const std::uint8_t* entryData = header + kBlockSize;
    const char type = static_cast<char>(header[kTypeOffset]);
    if (type == 'L') {
      std::string_view name(reinterpret_cast<const char*>(entryData), entrySize);
      while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
      if (name.empty() || name.size() > kMaxLongPath) {
        *error = u"Invalid GNU longname.";
        return false;
      }
      pending.longName = std::string(name);
    } else if (type == 'x') {
      if (!ParsePaxRecords(std::string_view(reinterpret_cast<const char*>(entryData), entrySize), pending, error)) {
        return false;
      }
    } else if (type == 'g') {
      // Global defaults name no entry of ours.
    } else if (type == '\0' || type == '0' || type == '5') {
      // The PAX size replaces the one in the header for both the data and the step to the next
      // header, so `next` is computed again.
      if (pending.paxSize) {
        entrySize = *pending.paxSize;
        if (entrySize > kMaxEntrySize) {
          *error = u"Invalid PAX entry size.";
          return false;
        }
        if (!EntryFits(offset, size, entrySize)) {
          *error = u"Truncated PAX tar payload.";
          return false;
        }
        next = offset + kBlockSize + PaddedSize(entrySize);
      }
      std::string path;
      if (pending.paxPath) {
        path = *pending.paxPath;
      } else if (pending.longName) {
        path = *pending.longName;
      } else {
        const std::string_view prefix = FieldText(header, kPrefixOffset, kPrefixSize);
        const std::string_view name = FieldText(header, kNameOffset, kNameSize);
        path = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
      }
      // Cleared once used, so that these values cannot reach a later entry.
      pending = {};
      std::u16string relative;
      if (!MakeSafeRelativePath(path, &relative)) {
        *error = u"Unsafe path in installer payload.";
        return false;
      }
      const std::u16string target = JoinPath(destination, relative);
      if (type == '5') {
        if (!CreateDirectories(target)) {
          *error = u"Could not create staged directory.";
          return false;
        }
      } else if (!WriteStagedFile(target, entryData, entrySize, error)) {
        return false;
      }
    } else {
      *error = u"Unsupported tar entry type.";
      return false;
    }
    // A tail shorter than a block cannot hold a header.
    if (size - next < kBlockSize) break;
    offset = static_cast<std::size_t>(next);
  }
  // An extended header with no entry after it points to a cut or malformed archive.
  if (!pending.Empty()) {
    *error = u"Dangling tar extended header.";
    return false;
  }
  return true;
}

}  // namespace brindle
