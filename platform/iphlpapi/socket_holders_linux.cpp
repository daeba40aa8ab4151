#include "platform/iphlpapi/socket_holders_linux.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/unique_resource.h"
#include "platform/kernel32/linux_processes.h"

namespace brindle::platform {
namespace {

using UniqueDir = UniqueResource<DIR, &closedir>;

std::string DescriptorFolder(pid_t pid) { return "/proc/" + std::to_string(pid) + "/fd"; }

// The socket inode a descriptor link names ("socket:[12345]"), or 0.
unsigned long SocketInode(const std::string& link) {
  char target[64] = {};
  const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
  unsigned long inode = 0;
  if (length <= 0 || std::sscanf(target, "socket:[%lu]", &inode) != 1) return 0;
  return inode;
}

// Calls visit(descriptor, inode) for each socket descriptor of the process until it returns false.
template <typename Visit>
void ForEachSocket(pid_t pid, Visit visit) {
  const std::string folder = DescriptorFolder(pid);
  const UniqueDir descriptors(opendir(folder.c_str()));
  if (descriptors == nullptr) return;  // another user's process, or gone
  while (const dirent* entry = readdir(descriptors.get())) {
    if (entry->d_name[0] == '.') continue;
    const unsigned long inode = SocketInode(folder + "/" + entry->d_name);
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
  return holder.pid > 0 && SocketInode(DescriptorFolder(holder.pid) + "/" + std::to_string(holder.descriptor)) == inode;
}

}  // namespace brindle::platform
