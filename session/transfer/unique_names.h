// Names on disk for uploads: a top-level folder name reserved for every entry of one drop, the
// folder chain inside the destination, and a file name that never replaces an existing file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/transfer/transfer_context.h"
#include "session/transfer/upload_target.h"

namespace brindle {

constexpr std::uint64_t kNameReservationLifetimeMs = 60 * 60 * 1000;
constexpr int kMaxNumberedNames = 999;

// The top-level folder of a drop into `base`: created, or the one created earlier for the same
// destination, transfer and requested name within the hour. Nothing when no name is free.
std::optional<std::string> UniqueName(TransferContext& context, std::u16string_view base, std::string_view destination,
                                      std::string_view transferId, const std::string& requested);
// Under the reservation lock: records a reservation, replacing the least recently used one when
// the cache is full.
void ReserveNameLru(NameReservationCache& cache, std::string key, std::u16string name, std::uint64_t time);
// Creates the missing folders of base\segments...; every step must be a real folder, never a
// link. `folder` is the last one.
bool CreateDestinationDirs(std::u16string_view base, const std::vector<std::string>& segments, std::u16string& folder,
                           std::string* error);
// Creates `name` in `folder`, or "stem (n).ext" for n up to 999, or a GUID, "-" and the name;
// the open handle and the path go into the target.
bool CreateUniqueFile(std::u16string_view folder, std::u16string_view name, UploadTarget& target, std::string* error);

}  // namespace brindle
