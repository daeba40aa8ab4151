// Which process holds a socket, found through /proc: the owner column of the TCP tables. Linux
// records no owner with a socket, so a holder is a process with a descriptor of the socket's
// inode.
#pragma once

#include <sys/types.h>

#include <unordered_map>

namespace brindle::platform {

struct SocketHolder {
  pid_t pid = 0;
  int descriptor = -1;
};

// Socket inode -> the first process found holding it, over every process this caller may read.
std::unordered_map<unsigned long, SocketHolder> AllSocketHolders();

// The descriptor of the socket in that one process, or -1.
int FindSocketDescriptor(pid_t pid, unsigned long inode);

// Whether the process still holds the socket under that descriptor (one readlink).
bool HoldsSocket(const SocketHolder& holder, unsigned long inode);

}  // namespace brindle::platform
