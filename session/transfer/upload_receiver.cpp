/*
 * Turns the upload headers into a created file or folder, and writes body pieces to an open file.
 * ReceiveUpload plans the segments and file name first, resolves the base folder, then
 * impersonates the session user for the grant check, naming and creation. The plan changes on the
 * way: the top segment may get a number and the file's real name is appended, and the joined
 * result becomes the target's relative path. Refusals travel in UploadOutcome as a status and a
 * text. WriteUploadChunk runs later, on a writer its caller has set up.
 */
#include "session/transfer/upload_receiver.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "network/bulk_pacer.h"
#include "platform/windows.h"
#include "session/transfer/clipboard_temp_dir.h"
#include "session/transfer/destination_folder.h"
#include "session/transfer/folder_grants.h"
#include "session/transfer/session_user.h"
#include "session/transfer/transfer_names.h"
#include "session/transfer/unique_names.h"

namespace brindle {
namespace {

constexpr std::size_t kMaxWriteBytes = 1 << 20;  // one WriteFile call

// What ReceiveUpload works out from the headers before it touches the disk.
struct UploadPlan {
  bool isDirectory = false;
  std::vector<std::string> segments;  // folders below the base (UTF-8)
  std::u16string fileName;            // file entries only
  bool reserve = false;               // the top folder is named once per drop
};

// Returns false so that a caller can record the refusal and leave in one statement.
bool Refuse(UploadOutcome& outcome, int status, std::string error) {
  outcome.status = status;
  outcome.error = std::move(error);
  return false;
}

bool PlanUpload(bool isDirectory, const UploadRequest& request, UploadPlan& plan, UploadOutcome& outcome) {
  if (!request.transferId.empty() && !IsValidTransferId(request.transferId)) {
    return Refuse(outcome, 400, "Invalid transfer ID.");
  }
  plan.isDirectory = isDirectory;
  if (request.relativePath.empty()) {
    const std::u16string name = SanitizeFileName(request.fileName.empty() ? "file" : request.fileName);
    if (isDirectory) {
      plan.segments = {WideToUtf8(name)};
    } else {
      plan.fileName = name;
    }
  } else {
    auto segments = SplitRelativePath(request.relativePath, true);
    if (!segments) return Refuse(outcome, 400, "Invalid relative path.");
    plan.segments = std::move(*segments);
    // For a file, "a/b/c.txt" becomes the segments a and b and the file name c.txt; a directory
    // keeps all three as segments.
    if (!isDirectory) {
      plan.fileName = Utf8ToWide(plan.segments.back());
      plan.segments.pop_back();
    }
  }
  // A lone file has no segments, so there is no folder to reserve and CreateUniqueFile numbers the
  // file itself. Without a transfer ID nothing ties the entries of a drop together, so the folder
  // keeps its requested name.
  plan.reserve = request.destination != "clipboard" && !request.transferId.empty() && !plan.segments.empty();
  // Each clipboard drop gets a folder of its own.
  if (request.destination == "clipboard" && !request.transferId.empty()) {
    // The ID becomes a folder name here, which is one reason it is validated at the top.
    plan.segments.insert(plan.segments.begin(), request.transferId);
  }
  return true;
}

// The destination's folder before a grant is looked at ("folder" is resolved later, as the user).
bool ResolveBaseFolder(const std::string& destination, std::u16string& base, UploadOutcome& outcome) {
  std::string error;
  bool resolved = true;
  if (destination == "desktop") {
    resolved = SessionUserKnownFolder(FOLDERID_Desktop, base, &error);
  } else if (destination == "clipboard") {
    resolved = ClipboardTempDir(base, &error);
  } else if (destination == "downloads") {
    resolved = SessionUserKnownFolder(FOLDERID_Downloads, base, &error);
  }
  return resolved || Refuse(outcome, 500, error);
}

// The part of ReceiveUpload that names and creates the destination, as the session user.
bool ReserveDestination(TransferContext& context, const UploadRequest& request, std::u16string_view base,
                        UploadPlan& plan, UploadTarget& target, UploadOutcome& outcome) {
  if (plan.reserve) {
    const auto name = UniqueName(context, base, request.destination, request.transferId, plan.segments.front());
    if (!name) return Refuse(outcome, 500, "Could not reserve destination directory");
    // If "photos" was taken, the first entry of the drop creates "photos (1)" and later entries
    // get that name from the cache, so "photos/a.jpg" and "photos/b.jpg" stay together.
    plan.segments.front() = *name;
  }
  std::u16string folder;
  std::string error;
  if (!CreateDestinationDirs(base, plan.segments, folder, &error)) return Refuse(outcome, 400, error);
  if (plan.isDirectory) {
    target.path = folder;
  } else {
    if (!CreateUniqueFile(folder, plan.fileName, target, &error)) return Refuse(outcome, 500, error);
    // The file may have been numbered, so its name is read back from the path that was really
    // created.
    plan.segments.push_back(WideToUtf8(PathFileName(target.path)));
  }
  target.relativePath = JoinRelativePath(plan.segments);
  return true;
}

}  // namespace

bool ReceiveUpload(TransferContext& context, bool isDirectory, const UploadRequest& request, UploadTarget& target,
                   UploadOutcome& outcome) {
  // Clears what an earlier use left. On success the status still reads 500, so only the return
  // value tells success from failure.
  outcome = UploadOutcome{};
  UploadPlan plan;
  if (!PlanUpload(isDirectory, request, plan, outcome)) return false;
  std::u16string base;
  if (!ResolveBaseFolder(request.destination, base, outcome)) return false;

  // Lives until the function returns, so everything below acts as the user. The state must be
  // checked before any file work, which would otherwise run under the process's own identity.
  ScopedSessionImpersonation impersonation(true);
  if (!impersonation.state().ok) {
    const std::string& error = impersonation.state().error;
    return Refuse(outcome, 500, error.empty() ? "Active user session unavailable for clipboard file access." : error);
  }
  std::u16string grantKey;
  if (request.destination == "folder") {
    GrantCheck grant = CheckGrantedFolder(context, request.destinationPath, request.clientAddress, !isDirectory);
    if (!grant.ok) return Refuse(outcome, grant.status, grant.error);
    base = grant.finalPath;
    grantKey = grant.key;
  } else if (request.destination == "clipboard") {
    // CreateDestinationDirs checks only the levels below the base, so the base is checked for
    // being a link here.
    if (!CreateDirectories(base) || IsMissingOrReparsePoint(base)) {
      return Refuse(outcome, 500, "Could not create clipboard directory");
    }
  }
  if (!ReserveDestination(context, request, base, plan, target, outcome)) {
    // The target does not carry the key yet, so a caller could not release the grant after this
    // failure. The key is empty for destinations other than "folder".
    ReleaseFolderGrant(context, grantKey, request.clientAddress);
    return false;
  }
  target.grantKey = grantKey;
  target.grantClient = request.clientAddress;
  if (request.destination == "clipboard") PurgeClipboardTempDir(base);
  return true;
}

bool ReceiveUploadFile(TransferContext& context, const UploadRequest& request, UploadTarget& target,
                       UploadOutcome& outcome) {
  return ReceiveUpload(context, false, request, target, outcome);
}

bool ReceiveUploadDirectory(TransferContext& context, const UploadRequest& request, UploadTarget& target,
                            UploadOutcome& outcome) {
  return ReceiveUpload(context, true, request, target, outcome);
}

bool WriteUploadChunk(UploadWriter& writer, const char* data, std::size_t size) {
  // Once stopped, later calls write nothing, and the caller reads the flag to tell a cut-off body
  // from a whole one.
  if (writer.stopped) return false;
  // Bulk writes yield to the live sessions' media.
  BulkPacerThrottle(size, writer.stopping);
  // Looked at after the throttle call, since the flag may have been set during it.
  if (writer.stopping != nullptr && writer.stopping->load()) {
    writer.stopped = true;
    return false;
  }
  while (size > 0) {
    // Taking the minimum before the cast keeps the size within a DWORD; a 2.5 MiB chunk goes out
    // as 1, 1 and 0.5 MiB.
    const DWORD piece = static_cast<DWORD>(std::min(size, kMaxWriteBytes));
    DWORD written = 0;
    // A write that succeeds with zero bytes would leave size unchanged and loop forever, so it
    // counts as a failure.
    if (!WriteFile(writer.file, data, piece, &written, nullptr) || written == 0) {
      writer.stopped = true;
      return false;
    }
    writer.bytesWritten += written;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace brindle
