/*
 * Forwards the setup window's run to a function registered beforehand; with none registered the
 * result is 1.
 */
#include "setup/setup_window_entry.h"

namespace brindle {
namespace {

SetupWindowRunner windowRunner = nullptr;  // set once, before RunSetup

}  // namespace

void SetSetupWindowRunner(SetupWindowRunner runner) { windowRunner = runner; }

int RunSetupWindow(HINSTANCE instance, int showCommand) {
  return windowRunner != nullptr ? windowRunner(instance, showCommand) : 1;
}

}  // namespace brindle
