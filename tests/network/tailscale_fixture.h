// The recorded Tailscale outputs under tests/network/tailscale_fixtures, in the shape of
// "tailscale status --json" (ipnstate.Status) and "tailscale serve status --json" (ServeConfig).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_environment.h"

namespace brindle::test {

inline std::string TailscaleFixturePath(const std::string& name) {
  return (SourceDir() / "tests" / "network" / "tailscale_fixtures" / name).string();
}

inline std::string ReadTailscaleFixture(const std::string& name) {
  std::ifstream file(TailscaleFixturePath(name), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace brindle::test
