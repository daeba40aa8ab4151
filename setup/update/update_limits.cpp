/*
 * Builds the process-wide record on first call and shares it afterwards.
 */
#include "setup/update/update_limits.h"

namespace brindle {

UpdateApplyLimits& UpdateLimits() {
  static UpdateApplyLimits limits;
  return limits;
}

}  // namespace brindle
