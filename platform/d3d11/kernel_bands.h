// A draw's rows shaded in bands on a few threads at once, as a GPU shades its pixels in parallel:
// a frame's conversion then takes the time of a band, not of the whole picture. Small draws stay
// on the calling thread.
#pragma once

#include "platform/d3d11/shader_kernels.h"

namespace brindle::platform {

// As RunKernel, with rows [top, bottom) split among up to four threads; returns once all are done.
void RunKernelInBands(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom);

}  // namespace brindle::platform
