// The setup switches and the values derived from them, shared by the setup entry, the setup
// window and the install steps for the whole process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brindle {

struct SetupOptions {
  std::string uiLanguage;
  std::u16string setupVersion = u"1.0.0";
  std::u16string installDir;
  std::u16string setupExe;   // The bootstrap program that carries the payload; empty: none.
  std::u16string payloadDir;  // A folder holding the files to install; empty: none.
  std::uint32_t parentPid = 0;  // The setup process that waits for this one; 0: none.
  bool uninstall = false;
  bool silent = false;
  bool openPanel = false;
  std::optional<bool> remoteUnlock;
  bool fromBootstrap = false;
  bool runInstall = false;
  std::u16string runInstallDir;
  bool runInstallRemoteUnlock = true;
  bool runInstallDesktopShortcut = false;
  bool runUninstall = false;
  // How long a setup waits for the elevated copy it started, and an install for the program's
  // service commands; tests shorten them.
  std::uint32_t elevatedWaitMs = 120000;
  std::uint32_t installServiceWaitMs = 20000;
  std::uint32_t removeServiceWaitMs = 15000;
};

// The process's options. The setup entry fills them once, before any thread reads them.
SetupOptions& CurrentSetupOptions();
// Back to their starting values, for tests.
void ResetSetupOptions();

}  // namespace brindle
