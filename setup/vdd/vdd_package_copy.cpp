/*
 * Copies the three driver files into a fresh staging folder and checks signatures on the copies
 * rather than on the source. The object owns that folder: each failure path clears folder_, so the
 * destructor deletes a tree only after a successful copy.
 */
#include "setup/vdd/vdd_package_copy.h"

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "platform/windows.h"
#include "setup/payload/installer_payload.h"
#include "setup/update/authenticode.h"

namespace brindle {
namespace {

constexpr const char16_t* kPackageFiles[] = {u"MttVDD.inf", u"MttVDD.dll", u"MttVDD.cat"};

}  // namespace

VddPackageCopy::~VddPackageCopy() {
  if (!folder_.empty()) DeleteTree(folder_);
}

bool VddPackageCopy::CopyFrom(const std::u16string& driverFolder) {
  std::u16string error;
  if (!CreatePayloadStagingFolder(&folder_, &error)) {
    folder_.clear();
    return false;
  }
  for (const char16_t* name : kPackageFiles) {
    // TRUE makes CopyFileW fail when the target exists, so no file already in the folder is
    // overwritten.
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
