// The user's settings that live outside the host: the login item and the skipped update version.
#pragma once

#include <string>

#include "foundation/json_value.h"

namespace brindle {

// POST "/api/settings": "launchAtLogin" (bool) switches the login item, "skippedUpdateVersion"
// (string) stores or, when empty, removes the version to skip. False with the error text.
bool ApplyLoginAndUpdateSettings(JsonRef object, std::string* error);
// The stored "skippedUpdateVersion", empty when absent or not a string.
std::string ReadSkippedUpdateVersion();
// A settings mutator: stores a non-empty version, removes the member for the empty text.
void SetSkippedUpdateVersion(JsonRef settings, const std::string& version);

}  // namespace brindle
