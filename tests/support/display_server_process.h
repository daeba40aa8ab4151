// Starts an X server that announces its display number on a -displayfd pipe (Xvfb, Xorg), so
// that it picks a free display itself; shared by the servers the tests start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brindle::test {

// `arguments` follow the program name; "-displayfd <fd>" is added. pid is the server's, or -1;
// the result is ":N", empty when the server did not come up within its start time (the caller
// still ends a started server by its pid).
std::string StartDisplayServer(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid);
// Ends a server by its pid and reaps it.
void StopDisplayServer(pid_t pid);

}  // namespace brindle::test
