// The setup window is not built yet: its path reports, as when the window cannot be created,
// with exit code 1. Silent and elevated runs do not need it.
#include "setup/setup_window_entry.h"

#include <cstdio>

namespace brindle {

int RunSetupWindow(HINSTANCE, int) {
  std::fprintf(stderr, "Brindle: the setup window is not yet available; use /VERYSILENT.\n");
  return 1;
}

}  // namespace brindle
