// Whether some hardware adapter of this machine has a working H.265 encoder. A success is
// remembered for the process; a failure is not, so the next call probes again. Callers are
// serialised; after a success the answer comes without a lock and without touching any GPU.
#pragma once

namespace brindle {

bool ProbeHevcEncoderSupport();

}  // namespace brindle
