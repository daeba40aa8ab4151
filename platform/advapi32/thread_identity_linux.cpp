#include "platform/advapi32/thread_identity_linux.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brindle::platform {
namespace {

// setfsuid and setfsgid answer the previous value and never fail visibly: asking with an
// invalid id changes nothing and tells the current one.
constexpr uid_t kQueryUid = static_cast<uid_t>(-1);
constexpr gid_t kQueryGid = static_cast<gid_t>(-1);

}  // namespace

bool CanSwitchThreadIdentity() { return geteuid() == 0; }

std::optional<ThreadIdentity> AccountIdentity(const std::string& account) {
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  ThreadIdentity identity{found->pw_uid, found->pw_gid, {}};
  int count = 32;
  identity.groups.resize(count);
  if (getgrouplist(found->pw_name, found->pw_gid, identity.groups.data(), &count) < 0) {
    identity.groups.resize(count);
    if (getgrouplist(found->pw_name, found->pw_gid, identity.groups.data(), &count) < 0) return std::nullopt;
  }
  identity.groups.resize(count);
  return identity;
}

ThreadIdentity CurrentThreadIdentity() {
  ThreadIdentity identity;
  identity.fsuid = static_cast<uid_t>(setfsuid(kQueryUid));
  identity.fsgid = static_cast<gid_t>(setfsgid(kQueryGid));
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    identity.groups.resize(count);
    identity.groups.resize(std::max(0, getgroups(count, identity.groups.data())));
  }
  return identity;
}

bool SetThreadIdentity(const ThreadIdentity& identity) {
  // Groups and group first: once the fsuid is not root, the thread loses the file capabilities
  // but keeps CAP_SETGID and CAP_SETUID, so either order of a later restore works.
  if (syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) return false;
  setfsgid(identity.fsgid);
  setfsuid(identity.fsuid);
  return static_cast<gid_t>(setfsgid(kQueryGid)) == identity.fsgid &&
         static_cast<uid_t>(setfsuid(kQueryUid)) == identity.fsuid;
}

}  // namespace brindle::platform
