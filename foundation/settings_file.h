// The file side of the settings store: reading a settings file within its limits, and
// replacing it durably through an owner-only temporary file.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

enum class SettingsFileState {
  kMissing,   // No such file (or folder).
  kEmpty,     // Exists with no bytes.
  kRead,      // The whole file is in the text.
  kUnusable,  // Exists but cannot be opened, is over the size limit, or a read failed.
};

struct SettingsFileText {
  SettingsFileState state = SettingsFileState::kMissing;
  std::string text;  // For kUnusable, whatever was read before the failure.
};

// Larger files are not settings this program wrote; the limit also bounds the memory a damaged
// or hostile file can take.
constexpr unsigned long long kMaxSettingsFileBytes = 0x1000000;

SettingsFileText ReadSettingsFile(std::u16string_view path);

// Sets the DACL of the SDDL text on the file or folder, protected from the folder above.
bool ApplyProtectedDacl(std::u16string_view path, const char16_t* sddl);

// Writes the text to "<path>.<pid>.<tid>.tmp", flushes it and moves it over `path`, flushing the
// folder, so that a reader sees the old file or the new one and a crash leaves one of them. The
// temporary file is created new (never through an existing name or link) and readable by its
// owner only. On failure the temporary file is gone and `error` holds the reason.
bool ReplaceSettingsFile(std::u16string_view path, std::string_view text, std::string* error);

}  // namespace brindle
