// Idle processes holding a few descriptors each, for benchmarks whose cost grows with the
// machine's processes. Each is ended by its own id when the set goes.
#pragma once

#include <string>
#include <vector>

namespace bench {

class IdleProcesses {
 public:
  explicit IdleProcesses(int count);
  ~IdleProcesses();
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;
  int started() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<int> pids_;
};

// Processes the kernel lists now.
int ProcessCount();

}  // namespace bench
