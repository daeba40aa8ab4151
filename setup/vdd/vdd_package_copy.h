// The driver package as "--install-vdd" installs it: its INF, DLL and catalog copied out of the
// folder it was given (which an unelevated process made and may still change) into a fresh folder
// that only SYSTEM and Administrators can change from its first moment (a staging folder like the
// setup program's), and the signatures checked again on the copies.
#pragma once

#include <string>

namespace brindle {

class VddPackageCopy {
 public:
  VddPackageCopy() = default;
  ~VddPackageCopy();  // deletes the copy
  VddPackageCopy(const VddPackageCopy&) = delete;
  VddPackageCopy& operator=(const VddPackageCopy&) = delete;

  // False when a file is missing, cannot be copied, or a copy fails its signature check; nothing
  // is left behind then.
  bool CopyFrom(const std::u16string& driverFolder);
  const std::u16string& infPath() const { return infPath_; }

 private:
  std::u16string folder_;
  std::u16string infPath_;
};

}  // namespace brindle
