// Folder grants: a folder the user dropped onto (an Explorer window) may receive uploads for 15
// minutes after its last use, and never expires while an upload into it runs. A grant serves
// only the client address that made it. Connection threads call these under the grants lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/transfer/transfer_context.h"

namespace brindle {

constexpr std::uint64_t kFolderGrantLifetimeMs = 15 * 60 * 1000;
constexpr std::size_t kMaxGrantPathBytes = 2048;

// Grants the folder at this UTF-8 path (checked as the session user) to the client; false when
// it is not a real absolute folder.
bool GrantFolder(TransferContext& context, std::string_view path, const std::string& clientAddress);

struct GrantCheck {
  bool ok = false;
  int status = 0;  // 400 or 403 when refused
  std::string error;
  std::u16string finalPath;
  std::u16string key;  // handed out only when acquired
};
// The destination-path header of an upload into a granted folder. Renews the client's live
// grant; with `acquire` it also counts one more upload in progress until ReleaseFolderGrant.
GrantCheck CheckGrantedFolder(TransferContext& context, std::string_view destinationPath,
                              const std::string& clientAddress, bool acquire);
// One upload into the grant ended; the grant lives 15 minutes from now. Nothing for an empty key.
void ReleaseFolderGrant(TransferContext& context, const std::u16string& key, const std::string& clientAddress);

}  // namespace brindle
