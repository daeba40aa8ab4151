// The programs of the machine model's system folder (C:\Windows\System32) that this layer
// provides itself. "tar.exe" is our wrapper of bsdtar (libarchive, the engine of Windows' own
// tar.exe): it maps its Windows path arguments (C:\ into the machine model, Z:\ as the Linux
// root) and runs bsdtar with them. "sc.exe" is a link to the service control tool built beside
// the running program (platform/programs/sc), "icacls.exe" and "pnputil.exe" links to the model
// tools that record their calls. Written when missing or stale, so a fresh machine
// model has them as soon as a caller asks for the system folder.
#pragma once

namespace brindle::platform {

void EnsureSystemPrograms();

}  // namespace brindle::platform
