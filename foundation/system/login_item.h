// The login item that starts the tray at sign-in ("Brindle" under the Run key of the console
// user), and the marker that the first tray start switched it on once.
#pragma once

#include <string>

namespace brindle {

// The Run value, empty when absent, unreadable or larger than 64 KiB.
std::u16string ReadLoginItemCommand();
bool WriteLoginItemCommand(const std::u16string& command, std::string* error);
// True when removed or already absent.
bool DeleteLoginItem();
// "<exe dir>\Brindle.exe" in quotes, then " --tray"; empty without the exe directory.
std::u16string LoginItemCommandLine();
// The Run value is this program's command, letter case aside.
bool IsLoginItemEnabled();
void MarkLoginItemConfigured();
// At tray start: switches the login item on once per user; later starts leave the user's choice.
void EnsureLoginItemOnce();

}  // namespace brindle
