/*
 * Downloads the driver archive and leaves an unpacked, checked package on disk, using a folder
 * walk to find the INF inside it. Only a failed download moves on to the next URL; once an archive
 * has arrived, a wrong digest, a failed extraction, a missing file or a bad signature ends the
 * whole attempt. Failures from the extraction on delete the staging tree. On success the tree
 * stays, and the caller has to delete stagingFolder when it is done.
 */
#include "setup/vdd/vdd_stage.h"

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "setup/update/authenticode.h"
#include "setup/update/file_name_component.h"
#include "setup/update/file_sha256.h"
#include "setup/update/http_download_client.h"
#include "setup/update/private_work_folder.h"
#include "setup/update/system_tar.h"
#include "setup/vdd/vdd_release.h"

namespace brindle {
namespace {

constexpr char16_t kDriverAgent[] = u"Brindle-VDD/1.0";
constexpr std::uint64_t kMaxArchiveBytes = 67108864;  // 64 MiB
constexpr std::uint32_t kTarWaitMs = 30000;

VddStageResult Failed(std::string error) {
  VddStageResult result;
  result.error = std::move(error);
  return result;
}

// The first file of that name below the root (compared without case); empty when none.
std::u16string FindFirstNamed(const std::u16string& root, std::u16string_view name) {
  std::u16string found;
  FindFileRecursive(root, [&](const DirEntry& entry) {
    // Returning true means "go on", so folders and other names are passed over. The view is copied
    // into a string because a length of -1 requires a closing NUL.
    if (IsDirEntryDirectory(entry) || CompareStringOrdinal(entry.name.c_str(), -1, std::u16string(name).c_str(), -1,
                                                           TRUE) != CSTR_EQUAL) {
      return true;
    }
    found = entry.fullPath;
    return false;
  });
  return found;
}

// GetFileAttributesW describes a link itself, not its target, so refusing reparse points makes
// sure the path names a real file in this folder.
bool IsRegularFileAt(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

// Uses a stack of folders instead of recursion. The entries of a folder are all reported before a
// subfolder is opened, and the subfolder found last is opened first. A stop by the visitor returns
// true, just like a complete walk.
bool FindFileRecursive(const std::u16string& root, const std::function<bool(const DirEntry&)>& visitor) {
  std::vector<std::u16string> folders{root};
  while (!folders.empty()) {
    const std::u16string folder = folders.back();
    folders.pop_back();
    bool stop = false;
    std::vector<std::u16string> found;
    const bool listed = ForEachEntryInDir(folder, [&](const DirEntry& entry) {
      DirEntry reported = entry;
      // With root C:\a (4 characters) and folder C:\a\b, substr(5) gives "b", so the entry x is
      // reported as b\x. The + 1 skips the separator, so the root is expected without a trailing
      // one.
      reported.relativePath = folder == root ? entry.name : JoinPath(folder.substr(root.size() + 1), entry.name);
      if (!visitor(reported)) {
        stop = true;
        return false;
      }
      // Links are reported but not entered: a junction to a parent folder would otherwise make the
      // walk endless.
      if (IsDirEntryDirectory(entry) && !IsDirEntryReparsePoint(entry)) found.push_back(entry.fullPath);
      return true;
    });
    // Tested before `listed`, so a stop counts as success whatever the cut-off listing returned.
    if (stop) return true;
    if (!listed) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return false;
    }
    folders.insert(folders.end(), found.begin(), found.end());
  }
  return true;
}

VddStageResult DownloadAndStageVdd(const std::u16string& prefix, const VddPhaseCallback& phase,
                                   const std::u16string& manifestUrl) {
  if (phase) phase("downloading");
  const VddRelease release = ResolveVddRelease(manifestUrl);
  std::string error;
  const std::u16string work = PreparePrivateWorkFolder(u"BrindleVDD", error);
  if (work.empty()) return Failed(error);
  // The version comes from the manifest: it names a file inside the folder, never another path.
  const std::u16string archive =
      JoinPath(work, u"VirtualDisplayDriver-" + SanitizeFileNameComponent(Utf8ToWide(release.version)) + u".zip");
  // With the prefix "stage-" and process id 4242 this is stage-4242, which keeps processes running
  // at the same time out of each other's staging folders.
  const std::u16string staging = JoinPath(work, prefix + Utf8ToWide(std::to_string(GetCurrentProcessId())));

  std::string lastError;
  for (const std::string& url : release.urls) {
    std::string downloadError;
    if (!HttpDownloadToFile(Utf8ToWide(url), archive, downloadError, kDriverAgent, kMaxArchiveBytes, nullptr)) {
      lastError = downloadError;
      continue;
    }
    if (phase) phase("verifying");
    const std::string digest = ToLowerAscii(ComputeFileSha256Hex(archive));
    // An empty digest is refused by itself, so it cannot pass by equalling an empty expected
    // value.
    if (digest.empty() || digest != ToLowerAscii(release.sha256)) {
      DeleteFileW(archive.c_str());
      return Failed("Driver SHA-256 verification failed.");
    }
    // Process ids are reused, so a folder of this name may remain from an earlier run, and its old
    // INF could be the one the search finds.
    DeleteTree(staging);
    if (!CreateDirectories(staging) || ExtractWithSystemTar(archive, staging, kTarWaitMs) != TarOutcome::kExtracted) {
      DeleteTree(staging);
      return Failed("Failed to extract Virtual Display Driver archive.");
    }
    // The DLL and catalog that are checked must be the ones beside the INF that gets installed.
    const std::u16string inf = FindFirstNamed(staging, u"MttVDD.inf");
    const std::u16string infFolder = inf.empty() ? std::u16string() : ParentPath(inf);
    const std::u16string dll = JoinPath(infFolder, u"MttVDD.dll");
    const std::u16string catalog = JoinPath(infFolder, u"MttVDD.cat");
    if (inf.empty() || !IsRegularFileAt(dll) || !IsRegularFileAt(catalog)) {
      DeleteTree(staging);
      return Failed("Driver package is missing required MttVDD files.");
    }
    if (!VerifyAuthenticode(dll) || !VerifyAuthenticode(catalog)) {
      DeleteTree(staging);
      return Failed("Virtual Display Driver Authenticode signature check failed.");
    }
    VddStageResult result;
    result.stagingFolder = staging;
    result.infFolder = infFolder;
    result.staged = true;
    return result;
  }
  // Reached only when there was no URL or each download failed; the message is then that of the
  // last failure.
  return Failed(lastError.empty() ? "Could not download Virtual Display Driver." : lastError);
}

}  // namespace brindle
