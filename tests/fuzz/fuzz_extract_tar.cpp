// ExtractTar on arbitrary archives into a folder of this process: it must never crash or write
// outside that folder (every path is checked before anything is created). The folder is emptied
// after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "setup/payload/tar_reader.h"

namespace {

// The process's own folder, removed when the fuzzer exits.
struct FuzzFolder {
  FuzzFolder() : root(u"Z:\\tmp\\brindle-fuzz-tar-" + brindle::Utf8ToWide(std::to_string(getpid()))) {}
  ~FuzzFolder() { brindle::DeleteTree(root); }
  const std::u16string root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindle;
  static const FuzzFolder folder;
  const std::u16string& root = folder.root;
  static const std::u16string destination = JoinPath(root, u"staging");
  CreateDirectories(destination);
  std::u16string error;
  ExtractTar(data, size, destination, &error);
  DeleteTree(destination);
  // Anything beside the staging folder would have escaped it.
  if (!IsDirectoryEmpty(root)) std::abort();
  return 0;
}
