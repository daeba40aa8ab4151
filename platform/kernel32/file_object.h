// Back end of file handles: an open Linux descriptor. Folders and access-0 opens hold an O_PATH
// descriptor, which answers queries but refuses reads and writes as Windows does.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/kernel_object.h"

namespace brindle::platform {

class FileObject final : public KernelObject {
 public:
  FileObject(int descriptor, std::string linuxPath, DWORD access = 0)
      : KernelObject(ObjectType::kFile), descriptor_(descriptor), linuxPath_(std::move(linuxPath)), access_(access) {}
  // Closes the descriptor; a file marked for deletion is removed first, when its path still
  // names this same file (never whatever was put there since).
  ~FileObject() override;

  int descriptor() const { return descriptor_; }
  // The path it was opened by (a link's own attributes need it).
  const std::string& linuxPath() const { return linuxPath_; }
  int DescriptorForChild() const override { return descriptor_; }
  // The access rights CreateFileW was asked for.
  DWORD access() const { return access_; }
  void SetDeleteOnClose(bool remove) { deleteOnClose_ = remove; }

 private:
  const int descriptor_;
  const std::string linuxPath_;
  const DWORD access_;
  std::atomic<bool> deleteOnClose_{false};
};

// The Windows path of a resolved Linux path; drive C is recognised through its resolved
// location too, so that a machine root reached through a link still reads as "C:\".
std::u16string WindowsPathFromResolvedLinux(const std::string& resolvedPath);

}  // namespace brindle::platform
