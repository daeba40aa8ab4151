// Starts an X server (Xvfb, Xorg) on a display number of its own that it announces on a
// -displayfd pipe once it accepts connections; shared by the servers the tests start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brindle::test {

// A started server: its process and the hold on its display number, released together.
struct DisplayServerProcess {
  pid_t pid = -1;
  int displayHold = -1;  // a locked file in /tmp that keeps the number this server's
};

// `arguments` follow the program name; the display and "-displayfd <fd>" are added. The result is
// ":N", empty when no server came up within its start time (a server that did not answer in time
// is still in `server`, to be ended by StopDisplayServer).
std::string StartDisplayServer(const std::string& program, const std::vector<std::string>& arguments,
                               DisplayServerProcess& server);
// Ends the server by its pid, reaps it and gives its display number back.
void StopDisplayServer(DisplayServerProcess& server);

}  // namespace brindle::test
