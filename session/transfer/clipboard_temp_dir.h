// The clipboard's temporary folder: files the browser sends as clipboard files land here
// (LocalAppData\Temp\BrindleClipboard of the session user) before the clipboard offers them,
// and are deleted once they are a day old.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// 24 hours in FILETIME units of 100 ns.
constexpr std::uint64_t kClipboardFileLifetime = 864000000000ull;

// The folder's path; it is not created here. False with the error text.
bool ClipboardTempDir(std::u16string& path, std::string* error);
// Deletes the folder's entries older than a day; links and devices are left, nothing is
// followed. Nothing when the folder is missing or is itself a link.
void PurgeClipboardTempDir(std::u16string_view folder);
// The purge at host start, as the session user.
void PurgeClipboardTempDirAtStart();

}  // namespace brindle
