// The registry root for per-user values: the signed-in console user's hive, also when the
// caller is the service's LocalSystem host child.
#pragma once

#include "platform/windows.h"

namespace brindle {

// HKEY_CURRENT_USER, not owned; or the console user's hive, owned and closed on destruction. A
// LocalSystem process that cannot reach the console user's hive gets no key at all (null): its
// own HKEY_CURRENT_USER is the system account's hive, which is nobody's preference.
class ConsoleUserKey {
 public:
  ConsoleUserKey() = default;
  ConsoleUserKey(HKEY key, bool owned) : key_(key), owned_(owned) {}
  ConsoleUserKey(ConsoleUserKey&& other) noexcept;
  ConsoleUserKey& operator=(ConsoleUserKey&&) = delete;
  ConsoleUserKey(const ConsoleUserKey&) = delete;
  ~ConsoleUserKey();

  HKEY key() const { return key_; }
  bool owned() const { return owned_; }

 private:
  HKEY key_ = HKEY_CURRENT_USER;
  bool owned_ = false;
};

ConsoleUserKey OpenConsoleUserKey(REGSAM access);

}  // namespace brindle
