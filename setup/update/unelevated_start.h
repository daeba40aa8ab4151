// Starting the desktop program after an update or install as the signed-in console user,
// never with the elevated or LocalSystem token of the updater or installer that starts it.
#pragma once

#include <string>

namespace brindle {

// Starts `program` with `parameters` in `folder`: from LocalSystem with the console user's token
// (WTSQueryUserToken), from an elevated process with its unelevated linked token, else as a
// plain "open". Nothing is started when the file is missing. True when it started.
bool StartProgramAsConsoleUser(const std::u16string& program, const std::u16string& parameters,
                               const std::u16string& folder);

}  // namespace brindle
