// The registry hives of the machine model: the file "registry/machine" holds HKEY_LOCAL_MACHINE,
// "registry/users/<account>" the hive of one account ("SYSTEM" for LocalSystem). One line per
// value, "<key path>\t<value name>\t<type>\t<data in hex>", names as first written; lookups fold
// the case. A change rewrites the file whole (under another name, then renamed) while holding
// the hive's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform {

struct RegistryValue {
  std::u16string key;
  std::u16string name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

class RegistryHive {
 public:
  // "machine", or "users/<account>".
  explicit RegistryHive(std::string relativePath) : relativePath_(std::move(relativePath)) {}

  std::optional<RegistryValue> Read(const std::u16string& key, const std::u16string& name) const;
  bool KeyExists(const std::u16string& key) const;
  // Runs the change over all values under the hive's lock and stores the result; false when
  // the hive cannot be read or written, or the change declines (returns false).
  bool Change(const std::function<bool(std::vector<RegistryValue>&)>& change) const;

 private:
  std::string FilePath() const;
  const std::string relativePath_;
};

// The hive file of the process's own account and of a named account.
std::string ProcessHivePath();
std::string AccountHivePath(const std::string& account);

}  // namespace brindle::platform
