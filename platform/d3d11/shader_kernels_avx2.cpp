// Vector kernels: not yet written; every pass takes the scalar reference.
#include "platform/d3d11/shader_kernels.h"

namespace brindle::platform {

bool RunKernelAvx2(ShaderKernel, const KernelInputs&, int, int, int, int) { return false; }

}  // namespace brindle::platform
