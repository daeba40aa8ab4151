#include "foundation/known_folder.h"

#include "platform/base/unique_resource.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"

namespace brindle {

std::optional<std::u16string> KnownFolderPath(REFKNOWNFOLDERID id, HANDLE token) {
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, token, &raw);
  const platform::UniqueResource<WCHAR, &CoTaskMemFree> path(raw);
  if (result != S_OK || !path) return std::nullopt;
  return std::u16string(path.get());
}

}  // namespace brindle
