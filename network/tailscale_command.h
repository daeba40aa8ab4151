// Runs Tailscale's command-line program, "tailscale.exe" in the Tailscale folder under Program
// Files, and collects its standard output. Blocks the calling thread for at most about 9 s.
#pragma once

#include <string>

namespace brindle {

// On failure sets state (1 transient, 2 the user must act) and a message the panel knows;
// a child that does not finish in time or floods its output is ended, never left running.
bool RunTailscale(const std::string& arguments, std::string* output, int* state, std::string* message);

}  // namespace brindle
