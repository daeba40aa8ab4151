// The user signed in at the console, as the machine model configures it: the file
// "session/console-user" holds the Linux account name on its first line and, optionally, that
// user's home folder on the second (else the account's home from the password database). No
// file, or an empty name, means nobody is signed in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/kernel_object.h"

namespace brindle::platform {

struct ConsoleUser {
  std::string name;  // The account name; also the name of its profile folder under C:\Users.
  std::string home;  // Linux home folder, for the user's real Desktop and Downloads.
};

std::optional<ConsoleUser> ConfiguredConsoleUser();

// A primary token of a signed-in user, as WTSQueryUserToken hands it out.
class UserToken final : public KernelObject {
 public:
  explicit UserToken(ConsoleUser user) : KernelObject(ObjectType::kOther), user_(std::move(user)) {}
  const ConsoleUser& user() const { return user_; }

 private:
  const ConsoleUser user_;
};

// The user of a token handle made by WTSQueryUserToken; null (ERROR_INVALID_HANDLE) otherwise.
std::shared_ptr<UserToken> LookupUserToken(HANDLE token);

}  // namespace brindle::platform
