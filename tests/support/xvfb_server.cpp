#include "tests/support/xvfb_server.h"

#include "tests/support/display_server_process.h"

namespace brindle::test {

XvfbServer::XvfbServer(const XvfbOptions& options) {
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
  std::vector<std::string> args = {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
  displayName_ = StartDisplayServer("Xvfb", args, pid_);
}

XvfbServer::~XvfbServer() { StopDisplayServer(pid_); }

}  // namespace brindle::test
