// The entries of the process modes that the dispatch calls; each returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"
#include "setup/update/apply_update.h"
#include "setup/vdd/vdd_install.h"

namespace brindle {

int RunSetup(HINSTANCE instance, int showCommand);
// The tail still begins with "--panel".
int RunPanel(HINSTANCE instance, const std::u16string& tail, int showCommand);
int RunCli(const std::vector<std::string>& args);
int RunService();
int RunInstallService();
int RunUninstallService();
int RunStartService();
int RunRequestStartService();
int RunHostMode();
// Tray mode; a quiet start ("--tray") opens no panel window.
int RunTrayMode(HINSTANCE instance, bool quiet);

}  // namespace brindle
