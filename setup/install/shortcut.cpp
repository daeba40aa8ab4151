/*
 * Creates and deletes one shell link at a fixed name inside a known folder, with ShortcutPath
 * giving both operations the same path. The link is filled in through IShellLinkW and saved
 * through IPersistFile on the same COM object.
 */
#include "setup/install/shortcut.h"

#include <optional>
#include <string>

#include "foundation/known_folder.h"
#include "foundation/path.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/shobjidl_link.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

namespace brindle {

namespace {
std::optional<std::u16string> ShortcutPath(const GUID& knownFolder) {
  std::optional<std::u16string> folder = KnownFolderPath(knownFolder);
  if (!folder) return std::nullopt;
  return JoinPath(*folder, kShortcutName);
}
}  // namespace

void CreateShortcut(const GUID& knownFolder, std::u16string_view target) {
  const std::optional<std::u16string> path = ShortcutPath(knownFolder);
  if (!path) return;
  const std::u16string exe(target);
  const std::u16string folder = ParentPath(exe);
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  // This needs COM initialized on the calling thread; without it the call fails and no shortcut is
  // made.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.GetAddressOf())))) {
    return;
  }
  link->SetPath(exe.c_str());
  link->SetWorkingDirectory(folder.c_str());
  link->SetDescription(u"Brindle Remote Desktop");
  // Index 0 selects the first icon in the program file.
  link->SetIconLocation(exe.c_str(), 0);
  Microsoft::WRL::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.GetAddressOf())))) return;
  file->Save(path->c_str(), TRUE);
}

void DeleteShortcut(const GUID& knownFolder) {
  // The result is ignored, so a shortcut that does not exist is no error.
  if (const std::optional<std::u16string> path = ShortcutPath(knownFolder)) DeleteFileW(path->c_str());
}

}  // namespace brindle
