// settings.json: one JSON object shared by every process of the machine, each top-level key
// owned by one subsystem ("directNetwork", "wolPeers", "skippedUpdateVersion"). The store reads
// the whole object and rewrites it atomically with one caller's change applied; keys it does
// not know are kept. The file lives in ProgramData\Brindle and, because it holds the Direct
// Network passcode, only its owner (the host's account) and administrators may open it.
#pragma once

#include <functional>
#include <string>

#include "foundation/json_value.h"

namespace brindle {

// Receives the current object and changes it in place; it cannot cancel the save.
using SettingsMutator = std::function<void(JsonRef settings)>;

// Always an object: {} when no file can be read or the file is not a JSON object. Falls back to
// the per-user file of earlier versions only when the machine-wide file is missing.
JsonValue LoadSettings();
// Read, change and replace under one lock that every process of the machine shares, so that no
// concurrent save is lost. A machine-wide file that exists but cannot be read or parsed is left
// untouched and the save fails. On failure `error` (when given) holds the reason.
bool SaveSettings(const SettingsMutator& mutator, std::string* error);

}  // namespace brindle
