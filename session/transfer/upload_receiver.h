// Where one upload lands: the destination is resolved for the session user, the folder chain
// and the file are created as that user, and the request's body then streams into the open
// file. One UploadTarget per request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "session/transfer/transfer_context.h"
#include "session/transfer/upload_target.h"

namespace brindle {

// The upload headers, as received ("X-Filename" defaults to "file"; the destination word is
// lower-cased and anything unknown is "downloads").
struct UploadRequest {
  std::string fileName;         // "X-Filename", percent-encoded
  std::string relativePath;     // "X-Relative-Path", percent-encoded, may be empty
  std::string transferId;       // "X-Transfer-Id", may be empty
  std::string destination;      // "downloads", "desktop", "clipboard" or "folder"
  std::string destinationPath;  // "X-Destination-Path" for "folder"
  std::string clientAddress;    // whose folder grants apply
};

struct UploadOutcome {
  int status = 500;
  std::string error;
};

// Names and creates the destination; on success the target holds the created file (or folder)
// and any grant it took.
bool ReceiveUpload(TransferContext& context, bool isDirectory, const UploadRequest& request, UploadTarget& target,
                   UploadOutcome& outcome);
bool ReceiveUploadFile(TransferContext& context, const UploadRequest& request, UploadTarget& target,
                       UploadOutcome& outcome);
bool ReceiveUploadDirectory(TransferContext& context, const UploadRequest& request, UploadTarget& target,
                            UploadOutcome& outcome);

// The body of a file upload on its way to disk.
struct UploadWriter {
  HANDLE file = nullptr;
  const std::atomic<bool>* stopping = nullptr;  // the serving server's flag
  std::uint64_t bytesWritten = 0;
  bool stopped = false;  // a write failed or the server is stopping
};
// The HttpBodySink of a file upload: paced by the bulk pacer, written in pieces of at most 1 MiB.
bool WriteUploadChunk(UploadWriter& writer, const char* data, std::size_t size);

}  // namespace brindle
