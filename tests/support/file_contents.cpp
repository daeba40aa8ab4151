#include "tests/support/file_contents.h"

#include <fstream>
#include <iterator>

namespace brindle::test {

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace brindle::test
