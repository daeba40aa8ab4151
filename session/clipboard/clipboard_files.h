// Files uploaded into the clipboard temporary folder put on the Windows clipboard, and the size
// of a copied file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/transfer/transfer_context.h"

namespace brindle {

// CF_HDROP of the listed paths (relative to the clipboard temporary folder; any that leaves it,
// passes a link or names a device is skipped) with "Preferred DropEffect" copy; a single image
// file also as a bitmap (and a PNG file as "PNG").
bool WriteClipboardFiles(TransferContext& context, const std::vector<std::string>& relativePaths, std::string& error);
// The size of a file; nothing for a folder or a path without attributes.
std::optional<std::uint64_t> RegularFileSize(const std::u16string& path);

}  // namespace brindle
