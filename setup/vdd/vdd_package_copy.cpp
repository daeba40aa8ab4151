#include "setup/vdd/vdd_package_copy.h"

#include "foundation/file_system.h"
#include "foundation/install_directory_security.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "setup/payload/installer_payload.h"
#include "setup/update/authenticode.h"

namespace brindle {
namespace {

constexpr char16_t kPackageFolderPrefix[] = u"BrindleVDD-install-";
constexpr const char16_t* kPackageFiles[] = {u"MttVDD.inf", u"MttVDD.dll", u"MttVDD.cat"};

// A new folder under the temporary folder with the install folder's protected descriptor.
std::u16string CreateProtectedFolder() {
  const std::u16string temp = GetTempDirectory();
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (temp.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallDirectorySddl, SDDL_REVISION_1, &raw, nullptr)) {
    return {};
  }
  const ScopedLocalMemory descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), raw, FALSE};
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const ULONGLONG ticks = GetTickCount64();
  for (unsigned attempt = 0; attempt < kPayloadStagingAttempts; ++attempt) {
    const std::uint64_t number =
        PayloadStagingNumber(GetCurrentProcessId(), static_cast<std::uint64_t>(counter.QuadPart), ticks, attempt);
    const std::u16string candidate = JoinPath(temp, kPackageFolderPrefix + Utf8ToWide(std::to_string(number)));
    if (CreateDirectoryW(candidate.c_str(), &attributes)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

}  // namespace

VddPackageCopy::~VddPackageCopy() {
  if (!folder_.empty()) DeleteTree(folder_);
}

bool VddPackageCopy::CopyFrom(const std::u16string& driverFolder) {
  folder_ = CreateProtectedFolder();
  if (folder_.empty()) return false;
  for (const char16_t* name : kPackageFiles) {
    if (!CopyFileW(JoinPath(driverFolder, name).c_str(), JoinPath(folder_, name).c_str(), TRUE)) {
      DeleteTree(folder_);
      folder_.clear();
      return false;
    }
  }
  if (!VerifyAuthenticode(JoinPath(folder_, u"MttVDD.dll")) || !VerifyAuthenticode(JoinPath(folder_, u"MttVDD.cat"))) {
    DeleteTree(folder_);
    folder_.clear();
    return false;
  }
  infPath_ = JoinPath(folder_, u"MttVDD.inf");
  return true;
}

}  // namespace brindle
