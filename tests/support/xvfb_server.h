// An Xvfb server of one test's own, on a display number no other test holds; ended by its
// process id and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/display_server_process.h"

namespace brindle::test {

struct XvfbOptions {
  int width = 1920;
  int height = 1080;
  int depth = 24;
  std::vector<std::string> extraArguments;  // e.g. "+extension", "RANDR"
};

class XvfbServer {
 public:
  explicit XvfbServer(const XvfbOptions& options = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool started() const { return !displayName_.empty(); }
  // ":N", or empty when the server did not come up within its start time.
  const std::string& displayName() const { return displayName_; }
  // The server's process, for a benchmark that counts its CPU time.
  pid_t pid() const { return process_.pid; }

 private:
  DisplayServerProcess process_;
  std::string displayName_;
};

}  // namespace brindle::test
