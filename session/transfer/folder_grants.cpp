/*
 * Keeps the list of folders that a client address may upload into. GrantFolder adds or renews an
 * entry, CheckGrantedFolder finds it again through the same folded key, and ReleaseFolderGrant
 * ends a use. Each successful check with `acquire` needs one release with the returned key, or the
 * entry stays in use and never expires. Folder validation touches the disk and so comes before the
 * grants lock is taken.
 */
#include "session/transfer/folder_grants.h"

#include <algorithm>

#include "foundation/text.h"
#include "platform/windows.h"
#include "session/transfer/destination_folder.h"
#include "session/transfer/session_user.h"
#include "session/transfer/transfer_names.h"

namespace brindle {
namespace {

// A grant made at tick 1000000 expires at 1900000: idle, it is live at 1899999 and no longer at
// 1900000.
bool IsLive(const FolderGrant& grant, std::uint64_t now) { return grant.useCount > 0 || now < grant.expiresAt; }

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

GrantCheck Refuse(int status, const char* error) {
  GrantCheck check;
  check.status = status;
  check.error = error;
  return check;
}

}  // namespace

bool GrantFolder(TransferContext& context, std::string_view path, const std::string& clientAddress) {
  if (path.empty() || path.size() > kMaxGrantPathBytes) return false;
  std::u16string finalPath;
  {
    // Its own scope, so the thread has its host identity back before it waits for the lock.
    ScopedSessionImpersonation impersonation(false);
    if (!impersonation.state().ok || !ValidateAbsoluteFolder(Utf8ToWide(path), finalPath)) return false;
  }
  const std::u16string key = FolderGrantKey(finalPath);
  std::lock_guard lock(context.grantsMutex);
  const std::uint64_t now = GetTickCount64();
  auto& grants = context.grants;
  // Expired idle grants go first, so they neither match below nor count towards the limit.
  std::erase_if(grants, [now](const FolderGrant& grant) { return grant.useCount <= 0 && now >= grant.expiresAt; });
  for (auto& grant : grants) {
    // The same folder granted to another address gets an entry of its own.
    if (grant.key == key && grant.clientAddress == clientAddress) {
      grant.expiresAt = now + kFolderGrantLifetimeMs;
      return true;
    }
  }
  if (grants.size() >= kMaxFolderGrants) {
    // Grants in use are never dropped: when every one is, the list grows.
    const auto idle = std::find_if(grants.begin(), grants.end(), [](const FolderGrant& grant) { return grant.useCount <= 0; });
    // New grants are appended and renewals keep their place, so this is the idle grant made first,
    // not the one unused longest.
    if (idle != grants.end()) grants.erase(idle);
  }
  grants.push_back(FolderGrant{key, now + kFolderGrantLifetimeMs, 0, clientAddress});
  return true;
}

GrantCheck CheckGrantedFolder(TransferContext& context, std::string_view destinationPath,
                              const std::string& clientAddress, bool acquire) {
  constexpr const char* kInvalid = "Invalid destination folder.";
  if (destinationPath.empty() || destinationPath.size() > kMaxGrantPathBytes) return Refuse(400, kInvalid);
  const std::string decoded = PercentDecodeLenient(destinationPath);
  // Control bytes are looked for after decoding, since "%00" only then becomes a zero, which would
  // cut the path short in a Windows call.
  if (decoded.empty() || decoded.size() > kMaxGrantPathBytes || HasControlByte(decoded)) return Refuse(400, kInvalid);
  GrantCheck check;
  if (!ValidateAbsoluteFolder(Utf8ToWide(decoded), check.finalPath)) return Refuse(400, kInvalid);
  const std::u16string key = FolderGrantKey(check.finalPath);
  std::lock_guard lock(context.grantsMutex);
  const std::uint64_t now = GetTickCount64();
  for (auto& grant : context.grants) {
    if (grant.key != key || grant.clientAddress != clientAddress || !IsLive(grant, now)) continue;
    grant.expiresAt = now + kFolderGrantLifetimeMs;
    // Without `acquire` the key stays empty, and releasing an empty key does nothing.
    if (acquire) {
      ++grant.useCount;
      check.key = key;
    }
    check.ok = true;
    return check;
  }
  return Refuse(403, "Destination folder is not permitted.");
}

void ReleaseFolderGrant(TransferContext& context, const std::u16string& key, const std::string& clientAddress) {
  if (key.empty()) return;
  std::lock_guard lock(context.grantsMutex);
  for (auto& grant : context.grants) {
    // Liveness is not asked: a grant in use is never removed, so an upload of any length still
    // finds its entry.
    if (grant.key != key || grant.clientAddress != clientAddress) continue;
    grant.expiresAt = GetTickCount64() + kFolderGrantLifetimeMs;
    // A surplus release stops at 0; a negative count would swallow a later acquire.
    grant.useCount = std::max(0, grant.useCount - 1);
    return;
  }
}

}  // namespace brindle
