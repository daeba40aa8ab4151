/*
 * Registers window classes under a lock and remembers the procedure each name got.
 */
#include "tests/support/test_window_class.h"

#include <map>
#include <mutex>
#include <string>

namespace brindle::test {

bool RegisterTestWindowClass(const char16_t* name, WNDPROC procedure) {
  static std::mutex lock;
  static std::map<std::u16string, WNDPROC> registered;
  std::lock_guard hold(lock);
  if (const auto it = registered.find(name); it != registered.end()) return it->second == procedure;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  // A failed registration is not remembered, so a later call with the same name tries again.
  if (RegisterClassW(&windowClass) == 0) return false;
  registered.emplace(name, procedure);
  return true;
}

}  // namespace brindle::test
