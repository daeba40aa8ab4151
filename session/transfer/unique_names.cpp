/*
 * Finds free names by trying to create them, so the create call itself, not an earlier look at the
 * disk, decides whether a name is taken. UniqueName settles the top folder and keeps its choice in
 * the context's reservation cache, where later entries with the same key find it.
 * CreateDestinationDirs then walks down from the base, and CreateUniqueFile opens a new file in
 * the folder it is given.
 */
#include "session/transfer/unique_names.h"

#include <algorithm>

#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "session/transfer/destination_folder.h"
#include "session/transfer/transfer_names.h"
#include "session/transfer/transfer_token.h"

namespace brindle {
namespace {

// Keeps the joined parts of a key apart: without it "ab" + "c" and "a" + "bc" would give the same
// key.
constexpr char kKeySeparator = '\x1F';

std::u16string Numbered(std::u16string_view name, int n) {
  return std::u16string(name) + u" (" + Utf8ToWide(std::to_string(n)) + u")";
}

bool Fail(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

void ReserveNameLru(NameReservationCache& cache, std::string key, std::u16string name, std::uint64_t time) {
  ++cache.counter;
  NameReservation reservation{std::move(key), std::move(name), time, cache.counter};
  if (cache.entries.size() < kMaxNameReservations) {
    cache.entries.push_back(std::move(reservation));
    return;
  }
  // The stamp decides, not the time: the counter grows with each use, so entries from the same
  // clock tick still have an order.
  auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                 [](const NameReservation& a, const NameReservation& b) { return a.stamp < b.stamp; });
  *oldest = std::move(reservation);
}

std::optional<std::string> UniqueName(TransferContext& context, std::u16string_view base, std::string_view destination,
                                      std::string_view transferId, const std::string& requested) {
  std::lock_guard lock(context.reservationMutex);
  NameReservationCache& cache = context.reservations;
  const std::uint64_t now = GetTickCount64();
  // An entry exactly 3,600,000 ms old still counts. A hit below renews the time, so the hour runs
  // from the last use.
  std::erase_if(cache.entries, [now](const NameReservation& entry) { return now - entry.time > kNameReservationLifetimeMs; });
  std::string key(destination);
  key.push_back(kKeySeparator);
  key += transferId;
  key.push_back(kKeySeparator);
  key += requested;
  for (auto& entry : cache.entries) {
    if (entry.key != key) continue;
    entry.time = now;
    entry.stamp = ++cache.counter;
    // The disk is not looked at on a hit; CreateDestinationDirs creates the folder again if it has
    // gone.
    return WideToUtf8(entry.name);
  }
  const std::u16string name = Utf8ToWide(requested);
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::u16string candidate = n == 0 ? name : Numbered(name, n);
    switch (TryCreateDirectory(JoinPath(base, candidate))) {
      case CreateDirectoryResult::kCreated:
        ReserveNameLru(cache, std::move(key), candidate, now);
        return WideToUtf8(candidate);
      // Only a taken name is worth another number; any other failure ends the search at once.
      case CreateDirectoryResult::kFailed:
        return std::nullopt;
      case CreateDirectoryResult::kAlreadyExists:
        break;
    }
  }
  return std::nullopt;
}

bool CreateDestinationDirs(std::u16string_view base, const std::vector<std::string>& segments, std::u16string& folder,
                           std::string* error) {
  // With no segments the loop is skipped and the result is the base itself.
  std::u16string path(base);
  for (const auto& segment : segments) {
    path = JoinPath(path, Utf8ToWide(segment));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return Fail(error, "Could not create destination subdirectory");
    }
    // ERROR_ALREADY_EXISTS also comes back for a file or a junction of that name, so the
    // attributes decide.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Fail(error, "Invalid destination directory");
    }
  }
  folder = std::move(path);
  return true;
}

bool CreateUniqueFile(std::u16string_view folder, std::u16string_view name, UploadTarget& target, std::string* error) {
  const FileNameParts parts = FileStem(name);
  // n = 0 is the name as given, 1 to 999 the numbered forms ("report (1).txt"), and 1000 the
  // single GUID attempt.
  for (int n = 0; n <= kMaxNumberedNames + 1; ++n) {
    std::u16string candidate;
    if (n == 0) {
      candidate = name;
    } else if (n <= kMaxNumberedNames) {
      candidate = Numbered(parts.stem, n) + parts.extension;
    } else {
      candidate = Utf8ToWide(NewTransferToken()) + u"-" + std::u16string(name);
    }
    // DELETE access is requested here so that ReceiveFileBody can remove a partial file through
    // this same handle.
    const std::u16string path = JoinPath(folder, candidate);
    // CREATE_NEW never opens what is there, a planted link included.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      target.handle = ScopedHandle(file);
      target.path = path;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return Fail(error, "Could not create destination file");
}

}  // namespace brindle
