#include "platform/advapi32/local_system_account.h"

#include <cstdlib>
#include <cstring>

namespace brindle::platform {

bool IsProcessLocalSystem() {
  const char* mark = std::getenv(kLocalSystemVariable);
  return mark != nullptr && std::strcmp(mark, "1") == 0;
}

}  // namespace brindle::platform
