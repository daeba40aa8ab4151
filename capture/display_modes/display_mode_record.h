// The undo record of a monitor whose mode this host changed: the mode it had before the first
// change and the mode set last, 48 bytes (twelve little-endian u32) in the console user's
// "Software\Brindle\TemporaryDisplayModes", one value per monitor interface id. The console
// user's hive, not the caller's: the service's host child runs as LocalSystem, and a host in the
// tray must find and restore what it changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/display_modes/display_mode_key.h"

namespace brindle {

constexpr std::size_t kDisplayModeRecordBytes = 48;

struct DisplayModeRecord {
  DisplayModeKey originalMode;
  DisplayModeKey appliedMode;
};

std::array<std::uint8_t, kDisplayModeRecordBytes> EncodeDisplayModeRecord(const DisplayModeRecord& record);
DisplayModeRecord DecodeDisplayModeRecord(const std::array<std::uint8_t, kDisplayModeRecordBytes>& bytes);

// Nothing for an empty id, a missing value, or one of another type or size.
std::optional<DisplayModeRecord> LoadSavedDisplayModes(const std::u16string& interfaceId);
// False with "Could not save original display mode".
bool SaveDisplayModes(const std::u16string& interfaceId, const DisplayModeRecord& record, std::string* error);
void DeleteSavedDisplayModes(const std::u16string& interfaceId);

}  // namespace brindle
