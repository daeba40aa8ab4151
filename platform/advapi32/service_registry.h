// The machine model's service registry: the folder "services" holds one folder per service,
// named in lower case, whose file "process-id" names the process that runs it (absent while the
// service is stopped). The service-control stand-ins read it; a service start writes it.
#pragma once

#include <optional>
#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

bool RegisterService(const std::u16string& name);
// Records (pid > 0) or clears (0) the process that runs the service.
bool SetServiceProcess(const std::u16string& name, DWORD pid);
bool IsServiceRegistered(const std::u16string& name);
// The recorded process while it is alive; nothing when stopped.
std::optional<DWORD> RunningServiceProcess(const std::u16string& name);

}  // namespace brindle::platform
