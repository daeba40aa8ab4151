// The X window client (tests/support/x_window_client/) started as a process of its own: its
// windows stand on the display until the object goes, which closes the client's input and waits
// for it (ending it by its id when it does not go within a second). Targets that use it call
// brindle_use_x_window_client in their <test>.cmake.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brindle::test {

std::filesystem::path XWindowClientPath();

class XWindowClient {
 public:
  // The client opens this process's DISPLAY. `program`: the client itself, or a copy of it under
  // another name.
  XWindowClient(const std::vector<std::string>& arguments,
                const std::filesystem::path& program = XWindowClientPath());
  ~XWindowClient();
  XWindowClient(const XWindowClient&) = delete;
  XWindowClient& operator=(const XWindowClient&) = delete;

  // The windows are shown.
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

}  // namespace brindle::test
