/*
 * Builds an Xvfb command line from the options and keeps the started server in process_, which the
 * destructor hands to StopDisplayServer.
 */
#include "tests/support/xvfb_server.h"

namespace brindle::test {

XvfbServer::XvfbServer(const XvfbOptions& options) {
  // The default options give "1920x1080x24".
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
  std::vector<std::string> args = {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
  displayName_ = StartDisplayServer("Xvfb", args, process_);
}

XvfbServer::~XvfbServer() { StopDisplayServer(process_); }

}  // namespace brindle::test
