// An Xvfb server of one test's own: started with -displayfd so that it picks a free display
// number itself, ended by its process id and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string displayName_;
};

}  // namespace brindle::test
