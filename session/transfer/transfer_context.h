// The host's one record of clipboard and file-transfer state, created at host start and owned
// by the host for its whole life. Connection threads share it: each group of fields has its
// own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace brindle {

// A file copied on this machine that the browser may fetch by token.
struct ClipboardFileEntry {
  std::string token;   // the 36 characters of a GUID
  std::u16string path; // absolute
  std::string name;    // UTF-8, as the browser shows it
};

// A folder the user dropped onto, where uploads may land for a while.
struct FolderGrant {
  std::u16string key;         // FolderGrantKey of the folder's final path
  std::uint64_t expiresAt = 0; // GetTickCount64 milliseconds
  std::int32_t useCount = 0;  // uploads into it in progress
  // The client address whose drop made the grant: only that client may upload into it.
  std::string clientAddress;
};

struct NameReservation {
  std::string key;     // destination word, 0x1F, transfer id, 0x1F, requested top-level name
  std::u16string name; // the name that was created
  std::uint64_t time = 0;  // GetTickCount64 of the last use
  std::uint64_t stamp = 0; // the cache's counter at the last use
};

struct NameReservationCache {
  std::uint64_t counter = 0;
  std::vector<NameReservation> entries;
};

constexpr std::size_t kMaxRecentClipboardFiles = 8;
constexpr std::size_t kMaxNameReservations = 4096;
constexpr std::size_t kMaxFolderGrants = 64;

struct TransferContext {
  std::mutex clipboardMutex;
  std::uint32_t lastClipboardSequence = 0;  // last seen or written by the host
  std::vector<ClipboardFileEntry> recentClipboardFiles;  // oldest first

  // Held across the folder creation that UniqueName decides.
  std::mutex reservationMutex;
  NameReservationCache reservations;

  std::mutex grantsMutex;
  std::vector<FolderGrant> grants;
};

// At host start, when the context is created: the clipboard's sequence number as the baseline of
// later changes, and the purge of the clipboard temporary folder.
void StartTransferContext(TransferContext& context);

}  // namespace brindle
