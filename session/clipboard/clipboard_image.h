// An image file as clipboard bitmaps: CF_DIBV5 for every program, and for a PNG file the file
// itself as the registered "PNG" format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/unique_resource.h"
#include "platform/windows.h"
#include "platform/windowscodecs/wincodec.h"

namespace brindle {

// A movable global block until the clipboard takes it.
using ScopedGlobal = platform::UniqueResource<void, &GlobalFree>;

struct ClipboardImage {
  ScopedGlobal dib;  // CF_DIBV5, or null
  ScopedGlobal png;  // the PNG file's bytes, or null
  UINT pngFormat = 0;
};

// ".png", ".jpg", ".jpeg", ".webp", ".gif" or ".bmp", in any case.
bool IsImageFileName(const std::u16string& path);
// The whole file, without following a link; nothing for a folder, a link, an empty file or one
// above the image file limit.
std::optional<std::vector<BYTE>> ReadImageFile(const std::u16string& path);
bool IsPngContainer(const GUID& container);
// Every part that fails is left out.
ClipboardImage ImageFileToClipboard(const std::u16string& path);

}  // namespace brindle
