/*
 * Writes the given strings, one per line, to the file capture/model under the folder in
 * BRINDLE_MACHINE_ROOT, which must be set before the call.
 */
#include "tests/support/capture_model.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brindle::test {

void WriteCaptureModel(const std::vector<std::string>& lines) {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("BRINDLE_MACHINE_ROOT")) / "capture";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "model", std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

}  // namespace brindle::test
