// Draw: the full-screen triangle of the bound vertex shader, shaded by the bound pixel shader's
// CPU kernel over the viewport of the bound render target.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d11/d3d11_device.h"
#include "platform/d3d11/kernel_bands.h"
#include "platform/d3d11/shader_kernels.h"

namespace brindle::platform::d3d11 {
namespace {

// A draw that reads something unbound is a program error that a GPU would render as garbage;
// stopping here names it instead.
[[noreturn]] void FailDraw(const char* what) {
  std::fprintf(stderr, "Direct3D 11 Draw: %s\n", what);
  std::abort();
}

TextureBytes TargetPlane(const RenderTargetView& view) {
  TextureBytes bytes = view.texture()->bytes();
  if (view.plane() == Plane::kChroma) {
    bytes.data = bytes.chroma();
    bytes.width /= 2;
    bytes.height /= 2;
  }
  bytes.format = view.format();
  return bytes;
}

}  // namespace

void Context::Draw(UINT vertexCount, UINT startVertex) {
  ProtectedCall call(device_);
  const PipelineState& s = state_;
  if (s.vertexShader.get() == nullptr || s.vertexShader.get()->kernel != ShaderKernel::kFullScreenTriangle) {
    FailDraw("no full-screen-triangle vertex shader bound");
  }
  if (vertexCount != 3 || startVertex != 0 || s.topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
    FailDraw("only the three-vertex triangle list of the full-screen triangle is drawn");
  }
  if (s.pixelShader.get() == nullptr) FailDraw("no pixel shader bound");
  if (s.target.get() == nullptr) FailDraw("no render target bound");
  if (!s.hasViewport) FailDraw("no viewport set");
  const ShaderKernel kernel = s.pixelShader.get()->kernel;
  if (s.source.get() == nullptr) FailDraw("pixel shader resource 0 is not bound");
  if (s.constants.get() == nullptr || s.constants.get()->bytes.size() < sizeof(KernelColorParams)) {
    FailDraw("pixel shader constant buffer 0 is not bound");
  }
  if ((kernel == ShaderKernel::kLuma || kernel == ShaderKernel::kChroma) && s.sampler.get() == nullptr) {
    FailDraw("pixel shader sampler 0 is not bound");
  }
  if (s.source.get()->texture() == s.target.get()->texture()) FailDraw("the source is also the render target");

  KernelInputs inputs;
  inputs.source = s.source.get()->texture()->bytes();
  inputs.source.format = s.source.get()->format();
  inputs.linearFilter = s.sampler.get() == nullptr || s.sampler.get()->desc().Filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  std::memcpy(&inputs.params, s.constants.get()->bytes.data(), sizeof(inputs.params));
  inputs.target = TargetPlane(*s.target.get());

  // The pixels whose centres the viewport covers, clipped to the target.
  const D3D11_VIEWPORT& v = s.viewport;
  const int left = std::max(0, static_cast<int>(std::ceil(v.TopLeftX - 0.5f)));
  const int top = std::max(0, static_cast<int>(std::ceil(v.TopLeftY - 0.5f)));
  const int right = std::min(static_cast<int>(inputs.target.width), static_cast<int>(std::ceil(v.TopLeftX + v.Width - 0.5f)));
  const int bottom = std::min(static_cast<int>(inputs.target.height), static_cast<int>(std::ceil(v.TopLeftY + v.Height - 0.5f)));
  if (left >= right || top >= bottom) return;
  RunKernelInBands(kernel, inputs, left, top, right, bottom);
}

}  // namespace brindle::platform::d3d11
