// File replies: the file is streamed from disk in 64 KiB pieces while the reply is written,
// paced by the bulk pacer when it is large.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/http/http_response.h"
#include "platform/windows.h"

namespace brindle {

// Files of this size and more yield to the real-time streams through the bulk pacer.
constexpr std::uint64_t kPacedFileBytes = 0x40000;

// Installs a content provider that streams the file; false (the response unchanged) when the
// file cannot be opened or sized.
bool SendFileResponse(HttpResponse& response, const std::u16string& path, std::string_view contentType);
// The same for a file the caller opened for reading (checked as it must be); it is read from its
// current position. False (the response unchanged, the file closed) when it cannot be sized.
bool SendFileResponse(HttpResponse& response, ScopedHandle file, std::string_view contentType);

// Calls sendPiece with the size of each 64 KiB piece of a `size`-byte file in turn, asking the
// bulk pacer first when the file is large; false when the cancel flag is set or a piece fails.
bool ForEachFilePiece(std::uint64_t size, const std::atomic<bool>* cancelFlag,
                      const std::function<bool(DWORD pieceBytes)>& sendPiece);

// Reads `size` bytes of the open file into the sink; false on a read failure, a short file, a
// refusing sink, or the cancel flag.
bool StreamFileChunks(HANDLE file, std::uint64_t size, const std::atomic<bool>* cancelFlag, const HttpBodySink& sink);

}  // namespace brindle
