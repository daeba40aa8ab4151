// Modes that this build does not have yet: each says so on standard error and ends with 1.
#include <cstdio>

#include "app/mode_entries.h"

namespace brindle {

namespace {

int NotYetAvailable(const char* mode) {
  std::fprintf(stderr, "Brindle: %s is not yet available.\n", mode);
  return 1;
}

}  // namespace

int RunSetup(HINSTANCE, int) { return NotYetAvailable("setup (--setup)"); }
int RunPanel(HINSTANCE, const std::u16string&, int) { return NotYetAvailable("the panel (--panel)"); }
int RunApplyUpdate(const std::vector<std::u16string>&) { return NotYetAvailable("applying an update (--apply-update)"); }
int RunInstallVdd(const std::vector<std::u16string>&) { return NotYetAvailable("the display driver installer (--install-vdd)"); }
int RunCli(const std::vector<std::string>&) { return NotYetAvailable("the command line"); }
int RunService() { return NotYetAvailable("the service (--service)"); }
int RunInstallService() { return NotYetAvailable("service installation (--install-service)"); }
int RunUninstallService() { return NotYetAvailable("service removal (--uninstall-service)"); }
int RunStartService() { return NotYetAvailable("service start (--start-service)"); }
int RunRequestStartService() { return NotYetAvailable("service start request (--request-start-service)"); }
int RunTrayMode(HINSTANCE, bool quiet) {
  return NotYetAvailable(quiet ? "tray mode (quiet start)" : "tray mode");
}

}  // namespace brindle
