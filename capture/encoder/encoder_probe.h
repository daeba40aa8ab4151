// The latency probe of one encoder candidate: 16 encodes of one frame at the session's rate,
// timed from submission to access unit.
#pragma once

#include <functional>
#include <string>

#include "capture/encoder/encoder_candidate.h"
#include "capture/encoder/mf_video_encoder.h"

namespace brindle {

// True with `stats` when the probe saw a keyframe and more than 5 timed outputs; otherwise
// "No usable low-delay stream", or the encoder's own error when an encode failed.
bool ProbeEncoderLatency(MfVideoEncoder& encoder, ID3D11Texture2D* texture, int fps, bool onCaptureAdapter,
                         EncoderProbeStats* stats, std::string* error);

// The probe's clock in milliseconds; empty restores the steady clock. Tests replace it so that
// the real-time verdicts do not depend on the machine's load.
void SetEncoderProbeClock(std::function<double()> nowMs);

}  // namespace brindle
