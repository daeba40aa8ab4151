#include "platform/wtsapi32/console_user.h"

#include <pwd.h>

#include <fstream>

#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {

std::optional<ConsoleUser> ConfiguredConsoleUser() {
  std::ifstream file(MachineRoot() + "/session/console-user");
  ConsoleUser user;
  if (!file || !std::getline(file, user.name) || user.name.empty()) return std::nullopt;
  if (!std::getline(file, user.home) || user.home.empty()) {
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(user.name.c_str(), &entry, buffer, sizeof(buffer), &found) == 0 && found) user.home = found->pw_dir;
  }
  return user;
}

std::shared_ptr<UserToken> LookupUserToken(HANDLE token) {
  auto object = std::dynamic_pointer_cast<UserToken>(LookupHandle(token, ObjectType::kOther));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace brindle::platform
