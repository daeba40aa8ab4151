#include "host/http/http_file_reply.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/scoped_handle.h"
#include "network/bulk_pacer.h"

namespace brindle {
namespace {

constexpr DWORD kPieceBytes = 0x10000;

bool Cancelled(const std::atomic<bool>* cancelFlag) { return cancelFlag != nullptr && cancelFlag->load(); }

}  // namespace

bool ForEachFilePiece(std::uint64_t size, const std::atomic<bool>* cancelFlag,
                      const std::function<bool(DWORD pieceBytes)>& sendPiece) {
  const bool paced = size >= kPacedFileBytes;
  std::uint64_t remaining = size;
  while (remaining > 0) {
    if (Cancelled(cancelFlag)) return false;
    const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(remaining, kPieceBytes));
    if (paced) {
      // Pieces stay 64 KiB so that the pacer keeps the real-time streams ahead of a download.
      BulkPacerThrottle(piece, cancelFlag);
      if (Cancelled(cancelFlag)) return false;
    }
    if (!sendPiece(piece)) return false;
    remaining -= piece;
  }
  return true;
}

bool StreamFileChunks(HANDLE file, std::uint64_t size, const std::atomic<bool>* cancelFlag, const HttpBodySink& sink) {
  std::vector<char> buffer(kPieceBytes);
  return ForEachFilePiece(size, cancelFlag, [&](DWORD piece) {
    DWORD read = 0;
    // A short read means the file shrank since it was sized: the reply cannot be completed.
    return ReadFile(file, buffer.data(), piece, &read, nullptr) && read == piece && sink(buffer.data(), read);
  });
}

bool SendFileResponse(HttpResponse& response, const std::u16string& path, std::string_view contentType) {
  ScopedHandle file(ValidHandleOrNull(CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                                  nullptr)));
  return file && SendFileResponse(response, std::move(file), contentType);
}

bool SendFileResponse(HttpResponse& response, ScopedHandle opened, std::string_view contentType) {
  if (!opened) return false;
  // Shared with the provider: the handle is closed when the last copy of the reply goes.
  auto file = std::make_shared<ScopedHandle>(std::move(opened));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file->get(), &size) || size.QuadPart < 0) return false;
  const auto length = static_cast<std::uint64_t>(size.QuadPart);
  response.contentLength = length;
  SetResponseHeader(response, "Content-Type", contentType);
  const std::atomic<bool>* cancelFlag = response.cancelFlag;
  response.contentProvider = [file, length, cancelFlag](const HttpBodySink& sink) {
    return StreamFileChunks(file->get(), length, cancelFlag, sink);
  };
  response.bodyFile = file;
  return true;
}

}  // namespace brindle
