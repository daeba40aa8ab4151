/*
 * Answers an upload request: the caller is checked, the headers become an UploadRequest, and the
 * JSON reply gives the name that was really created. For a directory the body is read and dropped
 * before the folder is made. A file is created first, and its body is then streamed through
 * WriteUploadChunk into the open handle. ReceiveFileBody decides at the end whether that file
 * stays, and releases the folder grant either way.
 */
#include <string>

#include "foundation/json_value.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "host/http/http_json_reply.h"
#include "platform/windows.h"
#include "session/transfer/folder_grants.h"
#include "session/transfer/session_caller.h"
#include "session/transfer/transfer_routes.h"
#include "session/transfer/upload_receiver.h"

namespace brindle {
namespace {

// The receiver compares these words exactly, so the header must be lower-cased before it is passed
// on.
std::string DestinationWord(const HttpRequest& request) {
  const std::string word = ToLowerAscii(GetRequestHeader(request, "x-destination"));
  return word == "desktop" || word == "clipboard" || word == "folder" ? word : "downloads";
}

void SendUploadReply(HttpResponse& response, const UploadTarget& target, const std::string& destination,
                     std::uint64_t size) {
  JsonValue reply = MakeJsonObject();
  const std::string name = WideToUtf8(PathFileName(target.path));
  SetJsonStringMember(reply, "name", name);
  // An upload stored as "photos/a.jpg" replies with the name "a.jpg" and the path "photos/a.jpg".
  SetJsonStringMember(reply, "path", target.relativePath.empty() ? name : target.relativePath);
  SetJsonStringMember(reply, "destination", destination);
  SetJsonUInt64Member(reply, "size", size);
  SendJson(response, reply, 200);
}

void SendUploadError(HttpResponse& response, const UploadOutcome& outcome, const char* fallback) {
  SendJsonError(response, outcome.error.empty() ? fallback : outcome.error, outcome.status);
}

// Streams the body into the created file; only a body that arrived whole stays on disk.
void ReceiveFileBody(TransferContext& transfer, HttpResponse& response, const HttpBodyReader& readBody,
                     UploadTarget& target, const std::string& destination) {
  // The writer only borrows the handle; the target owns it and must keep it open until the body
  // has been read.
  UploadWriter writer{.file = target.handle.get(), .stopping = response.cancelFlag};
  const bool complete = readBody([&writer](const char* data, std::size_t size) {
    return WriteUploadChunk(writer, data, size);
  });
  // The writer's own flag is tested too, so a failed write counts even if the reader reports a
  // complete body.
  if (complete && !writer.stopped) {
    // Closed before the reply, so success is not announced while this handle still holds the file.
    target.handle.reset();
    SendUploadReply(response, target, destination, writer.bytesWritten);
  } else {
    // The partial file goes when its handle closes; a name taken meanwhile by another file
    // is left alone.
    FILE_DISPOSITION_INFO remove{TRUE};
    // Needs the DELETE access CreateUniqueFile asked for, and must come before the reset that
    // closes the handle.
    SetFileInformationByHandle(target.handle.get(), FileDispositionInfo, &remove, sizeof(remove));
    target.handle.reset();
    SendJsonError(response, "File upload failed", 500);
  }
  ReleaseFolderGrant(transfer, target.grantKey, target.grantClient);
}

}  // namespace

void HandleUpload(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response,
                  const HttpBodyReader& readBody) {
  UploadRequest upload;
  // Comes before any upload header is read; it also supplies the client address by which folder
  // grants are looked up.
  if (!RequireSessionCaller(context, direct, request, response, upload.clientAddress)) return;
  upload.fileName = GetRequestHeader(request, "x-filename");
  upload.relativePath = GetRequestHeader(request, "x-relative-path");
  upload.transferId = GetRequestHeader(request, "x-transfer-id");
  upload.destination = DestinationWord(request);
  upload.destinationPath = GetRequestHeader(request, "x-destination-path");
  const bool isDirectory = ToLowerAscii(GetRequestHeader(request, "x-entry-type")) == "directory";

  UploadTarget target;
  UploadOutcome outcome;
  if (isDirectory) {
    // A folder has no content, so the sink accepts each piece and discards it.
    readBody([](const char*, std::size_t) { return true; });
    if (!ReceiveUploadDirectory(context.transfer, upload, target, outcome)) {
      SendUploadError(response, outcome, "Could not create destination directory");
      return;
    }
    SendUploadReply(response, target, upload.destination, 0);
    return;
  }
  if (!ReceiveUploadFile(context.transfer, upload, target, outcome)) {
    SendUploadError(response, outcome, "Could not create destination file");
    return;
  }
  ReceiveFileBody(context.transfer, response, readBody, target, upload.destination);
}

}  // namespace brindle
