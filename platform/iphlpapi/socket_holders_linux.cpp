#include "platform/iphlpapi/socket_holders_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/unique_resource.h"
#include "platform/kernel32/linux_processes.h"

namespace brindle::platform {
namespace {

using UniqueDir = UniqueResource<DIR, &closedir>;

std::string DescriptorFolder(pid_t pid) { return "/proc/" + std::to_string(pid) + "/fd"; }

// The socket inode a descriptor link names ("socket:[12345]"), or 0. `folder` is an open
// descriptor folder or AT_FDCWD for a whole path.
unsigned long SocketInode(int folder, const char* link) {
  char target[64] = {};
  const ssize_t length = readlinkat(folder, link, target, sizeof(target) - 1);
  constexpr char kPrefix[] = "socket:[";
  constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
  if (length <= static_cast<ssize_t>(kPrefixLength) || std::strncmp(target, kPrefix, kPrefixLength) != 0) return 0;
  char* end = nullptr;
  const unsigned long inode = std::strtoul(target + kPrefixLength, &end, 10);
  return end != nullptr && *end == ']' ? inode : 0;
}

// Calls visit(descriptor, inode) for each socket descriptor of the process until it returns false.
// Each link is read relative to the open folder: a whole path would walk /proc and the process's
// entry again for every descriptor.
template <typename Visit>
void ForEachSocket(pid_t pid, Visit visit) {
  const UniqueDir descriptors(opendir(DescriptorFolder(pid).c_str()));
  if (descriptors == nullptr) return;  // another user's process, or gone
  const int folder = dirfd(descriptors.get());
  while (const dirent* entry = readdir(descriptors.get())) {
    if (entry->d_name[0] == '.') continue;
    const unsigned long inode = SocketInode(folder, entry->d_name);
    if (inode != 0 && !visit(std::atoi(entry->d_name), inode)) return;
  }
}

}  // namespace

std::unordered_map<unsigned long, SocketHolder> AllSocketHolders() {
  std::unordered_map<unsigned long, SocketHolder> holders;
  for (pid_t pid : ListProcessIds()) {
    ForEachSocket(pid, [&](int descriptor, unsigned long inode) {
      holders.emplace(inode, SocketHolder{pid, descriptor});
      return true;
    });
  }
  return holders;
}

int FindSocketDescriptor(pid_t pid, unsigned long inode) {
  int found = -1;
  ForEachSocket(pid, [&](int descriptor, unsigned long socketInode) {
    if (socketInode == inode) found = descriptor;
    return found < 0;
  });
  return found;
}

bool HoldsSocket(const SocketHolder& holder, unsigned long inode) {
  if (holder.pid <= 0) return false;
  const std::string link = DescriptorFolder(holder.pid) + "/" + std::to_string(holder.descriptor);
  return SocketInode(AT_FDCWD, link.c_str()) == inode;
}

}  // namespace brindle::platform
