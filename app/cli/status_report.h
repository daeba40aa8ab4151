// The report of `brindle status` (and of `brindle start` once the host answers): fixed labels
// and texts, made for people and for AI agents reading a terminal.
#pragma once

#include <string>
#include <vector>

#include "foundation/json_value.h"

namespace brindle {

struct PeerLines {
  std::vector<std::string> lines;
  std::string error;
};

// The report of a status object on standard output; always 0, whatever the readiness. Links
// are printed with their passcode redacted.
int PrintStatusReport(JsonRef status, bool withPeers);
// The other hosts of the tailnet, one line each; the error when Tailscale is not ready.
PeerLines PrintPeerLines();
void PrintDisplayLine(JsonRef display);
void PrintSessionLine(JsonRef session);
// "<major>.<minor>.<build>", or "unknown".
std::string GetWindowsVersionString();

}  // namespace brindle
