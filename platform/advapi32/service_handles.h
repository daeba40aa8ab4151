// The handles of the service control stand-in, shared by its Windows-facing files.
#pragma once

#include <memory>
#include <string>

#include "platform/advapi32/winsvc.h"
#include "platform/base/kernel_object.h"

namespace brindle::platform {

class ServiceControlObject final : public KernelObject {
 public:
  ServiceControlObject(std::u16string service, DWORD access);
  ~ServiceControlObject() override;
  bool isManager() const { return service_.empty(); }
  const std::u16string& service() const { return service_; }
  bool Allows(DWORD rights) const { return (access_ & rights) == rights; }

 private:
  const std::u16string service_;  // empty for the manager
  const DWORD access_;
  int hold_ = -1;
};

// A live manager handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<ServiceControlObject> LookupManager(SC_HANDLE handle);
// A live service handle with the given rights: null with ERROR_INVALID_HANDLE or
// ERROR_ACCESS_DENIED.
std::shared_ptr<ServiceControlObject> LookupService(SC_HANDLE handle, DWORD rights);
// Elevated or LocalSystem: may change services.
bool MayAdministerServices();

}  // namespace brindle::platform
