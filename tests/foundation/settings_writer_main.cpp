// A second process for the settings store tests: "settings_writer PREFIX COUNT" saves COUNT
// times, each save adding the key PREFIX-i, and exits 0 when every save succeeded.
#include <cstdlib>
#include <string>

#include "foundation/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const std::string prefix = argv[1];
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    std::string error;
    const std::string key = prefix + "-" + std::to_string(i);
    if (!brindle::SaveSettings([&](brindle::JsonRef root) { brindle::SetJsonIntMember(root, key.c_str(), i); }, &error)) {
      return 1;
    }
  }
  return 0;
}
