// Putting the program into a folder and registering it with Windows; taking it out again. Both
// run elevated, on one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle {

struct PayloadCopy {
  std::u16string error;
  bool ok = true;
  std::u16string installFolder;
  std::vector<std::u16string> copied;  // Relative paths, in copy order.
};

// Copies every file and folder below the payload root into copy.installFolder, retrying a busy
// file; a link or junction in the payload stops the copy. The walk's own result.
bool CopyPayloadTree(std::u16string_view payloadRoot, PayloadCopy& copy);

// Installs the payload (the setup program's, else the payload folder, else this program's
// folder) into `folder`: files, manifest, firewall rules, shortcuts, Path, registry and the
// Remote Unlock service. False with the sentence in `error`.
bool InstallTo(std::u16string_view folder, bool remoteUnlock, bool desktopShortcut, std::u16string* error);
// Removes the registered install, best-effort; always true.
bool UninstallAll(std::u16string* error);

}  // namespace brindle
