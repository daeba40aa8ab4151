/*
 * Decodes the archive stored as a resource in the setup program into memory, then unpacks it to
 * disk. Both extraction functions share DecodePayload and finish decoding before they write
 * anything, so a damaged payload leaves no folder or file. One then makes its own protected folder
 * and deletes it if unpacking fails; the other writes into the folder it was given. Buffers,
 * module and descriptor are owned by scoped objects, so early returns release them.
 */
#include "setup/payload/installer_payload.h"

#include <memory>
#include <new>
#include <string>

#include "foundation/file_system.h"
#include "foundation/install_directory_security.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/base/unique_resource.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/windows.h"
#include "setup/payload/lzma_decoder.h"
#include "setup/payload/payload_header.h"
#include "setup/payload/tar_reader.h"

namespace brindle {
namespace {

using ScopedDataModule = platform::UniqueResource<void, &FreeLibrary>;

// Returns false so that a caller can store the sentence and leave in one statement; `error` must
// not be null here, which is why both extraction functions replace a null one with a local string.
bool Fail(std::u16string* error, std::u16string sentence) {
  *error = std::move(sentence);
  return false;
}

// The payload decoded into one buffer of its exact unpacked size.
bool DecodePayload(std::u16string_view setupExe, std::unique_ptr<std::uint8_t[]>& archive, std::size_t& archiveSize,
                   std::u16string* error) {
  const std::u16string path(setupExe);
  // Mapped as data, so none of its code runs. The resource pointer below is valid only while
  // `module` lives; the decoded archive is a separate buffer and outlives it.
  ScopedDataModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) {
    return Fail(error, u"Could not open installer package (err " + Utf8ToWide(std::to_string(GetLastError())) + u").");
  }
  // Each failed lookup leaves null or 0 for the next, so the single test below covers them all.
  HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(kInstallerPayloadResourceId), RT_RCDATA);
  HGLOBAL loaded = found ? LoadResource(module.get(), found) : nullptr;
  const DWORD size = found ? SizeofResource(module.get(), found) : 0;
  const auto* resource = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (resource == nullptr || size == 0) return Fail(error, u"Installer package payload missing.");
  PayloadHeader header;
  if (!ParsePayloadHeader(resource, size, &header)) return Fail(error, u"Corrupted installer payload.");
  archiveSize = static_cast<std::size_t>(header.unpackedSize);
  // Up to 128 MiB: a machine short of memory refuses the payload instead of ending setup.
  archive.reset(new (std::nothrow) std::uint8_t[archiveSize]);
  // Rounds up to whole 16-bit counters: lc + lp of 3 gives (1536 << 3) + 3694 = 15982 bytes, or
  // 7991 counters.
  const std::size_t counters = static_cast<std::size_t>((header.probabilityBytes + 1) / 2);
  const std::unique_ptr<std::uint16_t[]> probabilities(new (std::nothrow) std::uint16_t[counters]);
  if (!archive || !probabilities ||
      !LzmaDecode(resource, size, archive.get(), archiveSize, probabilities.get(), counters)) {
    return Fail(error, u"Failed to decompress installer payload.");
  }
  return true;
}

}  // namespace

// The folder carries the protected descriptor from the moment it exists, so nobody else can
// plant or change a file in it between its creation and the extraction.
bool CreatePayloadStagingFolder(std::u16string* folder, std::u16string* error) {
  const std::u16string temp = GetTempDirectory();
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (temp.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallDirectorySddl, SDDL_REVISION_1, &raw, nullptr)) {
    return Fail(error, u"Could not create protected staging directory.");
  }
  // Frees the descriptor on return; `attributes` only borrows it, so it must outlive the loop.
  const ScopedLocalMemory descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), raw, FALSE};
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const ULONGLONG ticks = GetTickCount64();
  for (unsigned attempt = 0; attempt < kPayloadStagingAttempts; ++attempt) {
    const std::uint64_t number =
        PayloadStagingNumber(GetCurrentProcessId(), static_cast<std::uint64_t>(counter.QuadPart), ticks, attempt);
    const std::u16string candidate =
        JoinPath(temp, std::u16string(kPayloadStagingPrefix) + Utf8ToWide(std::to_string(number)));
    // CreateDirectoryW fails on a name that already exists, so a folder made by someone else is
    // never adopted.
    if (CreateDirectoryW(candidate.c_str(), &attributes)) {
      *folder = candidate;
      return true;
    }
    // Only a taken name is worth another number; other errors would likely repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return Fail(error, u"Could not create protected staging directory.");
}

std::uint64_t PayloadStagingNumber(std::uint32_t processId, std::uint64_t performanceCounter, std::uint64_t tickCount,
                                   unsigned attempt) {
  constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
  // Unsigned arithmetic wraps, and the odd step makes each attempt's number differ. Process 1,
  // counter 5 and tick 3 give 4294967302 on attempt 0.
  return ((static_cast<std::uint64_t>(processId) << 32) ^ performanceCounter ^ tickCount) + attempt * kGoldenRatio;
}

bool ExtractInstallerPayload(std::u16string_view setupExe, std::u16string* stagingFolder, std::u16string* error) {
  std::u16string ignored;
  if (error == nullptr) error = &ignored;
  std::unique_ptr<std::uint8_t[]> archive;
  std::size_t archiveSize = 0;
  if (!DecodePayload(setupExe, archive, archiveSize, error)) return false;
  std::u16string folder;
  if (!CreatePayloadStagingFolder(&folder, error)) return false;
  if (!ExtractTar(archive.get(), archiveSize, folder, error)) {
    DeleteTree(folder);
    return false;
  }
  if (stagingFolder != nullptr) *stagingFolder = folder;
  return true;
}

bool ExtractInstallerPayloadInto(std::u16string_view setupExe, const std::u16string& folder, std::u16string* error) {
  std::u16string ignored;
  if (error == nullptr) error = &ignored;
  std::unique_ptr<std::uint8_t[]> archive;
  std::size_t archiveSize = 0;
  return DecodePayload(setupExe, archive, archiveSize, error) && ExtractTar(archive.get(), archiveSize, folder, error);
}

}  // namespace brindle
