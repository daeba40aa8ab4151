/*
 * Stores and restores one binary registry value per monitor under the console user's key. Saving
 * packs the two modes into a fixed block of bytes, and loading checks type and exact length before
 * unpacking, so a value of the wrong shape reads as no record. Nothing is cached: load, save and
 * delete each open the user's key anew, with read or write access as needed.
 */
#include "capture/display_modes/display_mode_record.h"

#include "foundation/system/console_user_key.h"

namespace brindle {
namespace {

constexpr char16_t kRecordKey[] = u"Software\\Brindle\\TemporaryDisplayModes";

void PutKey(const DisplayModeKey& key, std::uint8_t* out) {
  // This order is the stored format. GetKey reads the fields back by position, so changing one
  // side alone would mix up the fields, and changing both would misread records already saved.
  const std::uint32_t fields[] = {key.width, key.height, key.frequency, key.bitsPerPel, key.orientation, key.flags};
  for (std::uint32_t field : fields) {
    // Low byte first: a width of 1920 (0x780) is stored as 80 07 00 00.
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(field >> shift);
  }
}

DisplayModeKey GetKey(const std::uint8_t* in) {
  std::uint32_t fields[6] = {};
  for (std::uint32_t& field : fields) {
    for (int shift = 0; shift < 32; shift += 8) field |= static_cast<std::uint32_t>(*in++) << shift;
  }
  return DisplayModeKey{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

}  // namespace

std::array<std::uint8_t, kDisplayModeRecordBytes> EncodeDisplayModeRecord(const DisplayModeRecord& record) {
  std::array<std::uint8_t, kDisplayModeRecordBytes> bytes{};
  PutKey(record.originalMode, bytes.data());
  // Six fields of four bytes fill 24 bytes, exactly half of the record.
  PutKey(record.appliedMode, bytes.data() + kDisplayModeRecordBytes / 2);
  return bytes;
}

DisplayModeRecord DecodeDisplayModeRecord(const std::array<std::uint8_t, kDisplayModeRecordBytes>& bytes) {
  return DisplayModeRecord{GetKey(bytes.data()), GetKey(bytes.data() + kDisplayModeRecordBytes / 2)};
}

std::optional<DisplayModeRecord> LoadSavedDisplayModes(const std::u16string& interfaceId) {
  if (interfaceId.empty()) return std::nullopt;
  const ConsoleUserKey root = OpenConsoleUserKey(KEY_READ);
  if (root.key() == nullptr) return std::nullopt;
  // One byte of room shows a value that is too long, which counts as absent like a short one.
  std::uint8_t buffer[kDisplayModeRecordBytes + 1] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  // A value of 49 bytes fits the buffer and fails the size test; a longer one makes the call
  // itself fail.
  if (RegGetValueW(root.key(), kRecordKey, interfaceId.c_str(), RRF_RT_REG_BINARY, &type, buffer, &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size != kDisplayModeRecordBytes) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kDisplayModeRecordBytes> bytes{};
  std::copy(buffer, buffer + kDisplayModeRecordBytes, bytes.begin());
  return DecodeDisplayModeRecord(bytes);
}

bool SaveDisplayModes(const std::u16string& interfaceId, const DisplayModeRecord& record, std::string* error) {
  const ConsoleUserKey root = OpenConsoleUserKey(KEY_WRITE);
  const auto bytes = EncodeDisplayModeRecord(record);
  // The tests run left to right, so the registry is not touched with an empty id or a null root.
  // All three failures give the same message.
  if (interfaceId.empty() || root.key() == nullptr ||
      RegSetKeyValueW(root.key(), kRecordKey, interfaceId.c_str(), REG_BINARY, bytes.data(),
                      static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
    if (error) *error = "Could not save original display mode";
    return false;
  }
  return true;
}

void DeleteSavedDisplayModes(const std::u16string& interfaceId) {
  // An empty name would address the key's default value instead of a monitor's record.
  if (interfaceId.empty()) return;
  const ConsoleUserKey root = OpenConsoleUserKey(KEY_WRITE);
  // The result is ignored, so deleting a record that does not exist passes silently.
  if (root.key() != nullptr) RegDeleteKeyValueW(root.key(), kRecordKey, interfaceId.c_str());
}

}  // namespace brindle
