/*
 * Keeps one SetupOptions in a function-local static; a reset assigns in place, so references stay
 * valid.
 */
#include "setup/setup_options.h"

namespace brindle {

namespace {
SetupOptions& Storage() {
  static SetupOptions options;
  return options;
}
}  // namespace

SetupOptions& CurrentSetupOptions() { return Storage(); }

void ResetSetupOptions() { Storage() = SetupOptions{}; }

}  // namespace brindle
