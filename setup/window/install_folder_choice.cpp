/*
 * Lets the user pick a folder and turns it into the install folder in the setup options. The
 * picked path first gets the program's own subfolder if needed, is then validated, and is stored
 * only after that. An empty string from the picker means there is no choice to act on.
 */
#include "setup/window/install_folder_choice.h"

#include "foundation/path.h"
#include "foundation/path_normalization.h"
#include "platform/combase/combaseapi.h"
#include "platform/kernel32/string_compare.h"
#include "platform/shell32/shobjidl_file_dialog.h"
#include "platform/wrl/client.h"
#include "setup/install/install_folder.h"
#include "setup/setup_options.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

// The folder the picker answered; empty when it was cancelled or failed.
std::u16string PickFolder(HWND owner) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.GetAddressOf())))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The dialog's default options are kept and extended. FOS_FORCEFILESYSTEM admits only items with
  // a file system path, which SIGDN_FILESYSPATH below asks for.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  // Cancelling also arrives as a failed HRESULT, so it leaves the same way as an error.
  if (FAILED(dialog->Show(owner))) return {};
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.GetAddressOf()))) return {};
  LPWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
  std::u16string chosen = path;
  // The shell allocated the string and the caller owns it, so it is freed once copied.
  CoTaskMemFree(path);
  return chosen;
}

}  // namespace

std::u16string InstallFolderFromChoice(std::u16string_view chosen) {
  const std::u16string last = PathFileName(TrimTrailingSeparators(chosen));
  if (CompareStringOrdinal(last.c_str(), -1, u"Brindle", -1, TRUE) == CSTR_EQUAL) return std::u16string(chosen);
  return JoinPath(chosen, u"Brindle");
}

void BrowseInstallFolder(HWND window) {
  const std::u16string chosen = PickFolder(window);
  if (chosen.empty()) return;
  const std::u16string folder = InstallFolderFromChoice(chosen);
  std::u16string error;
  if (!ValidateInstallFolder(folder, &error)) {
    MessageBoxW(window, error.c_str(), u"Brindle Setup", MB_ICONWARNING);
    return;
  }
  CurrentSetupOptions().installDir = folder;
  InvalidateRect(window, nullptr, TRUE);
}

}  // namespace brindle
