// The limits of the shared clipboard, each with its reason.
#pragma once

#include <cstddef>

namespace brindle {

// Text and HTML the browser and the host exchange: enough for any document a user copies, small
// enough to hold in memory several times over.
constexpr std::size_t kMaxClipboardTextBytes = 0x200000;
// Larger texts are not sent inside a control-channel notice; the browser fetches them.
constexpr std::size_t kMaxInlineNoticeTextBytes = 0x10000;
// An image file put on the clipboard as a bitmap: its file, its sides and its decoded pixels.
constexpr std::size_t kMaxImageFileBytes = 0x2000000;
constexpr unsigned kMaxImageSide = 16384;
constexpr std::size_t kMaxImagePixelBytes = 0x4000000;
// Image files are read in pieces of this size.
constexpr std::size_t kImageReadPieceBytes = 0x100000;
// OpenClipboard attempts while another program holds the clipboard, and the pause between them.
constexpr int kOpenClipboardAttempts = 6;
constexpr unsigned kOpenClipboardRetryMs = 10;

}  // namespace brindle
