// The machine model's capture switches, read afresh on every call from "capture/model" in the
// machine root, one a line, so that a test can change them while the code runs:
//   fail <call> <hresult> [<n>]   the n-th call of <call> from when the line appeared fails with
//                                 <hresult> (every call without n). <call> is a Windows name:
//                                 D3D11CreateDevice, CreateTexture2D, DuplicateOutput,
//                                 DuplicateOutput1, AcquireNextFrame, GetDC, CreateVideoProcessor...
//   hide <interface>              QueryInterface refuses it (ID3D11VideoContext1,
//                                 ID3D11VideoProcessorEnumerator1, ID3D11VideoDevice,
//                                 ID3D11VideoContext, IDXGIOutput5)
//   fail-compile <entry|*>        D3DCompile fails for that entry point, or every one
//   nv12-render-target-only       NV12 textures cannot be bound as shader resources
//   device-removed <hresult>      every device reports it from GetDeviceRemovedReason
//   hdr-formats <format...>       the formats an HDR output can deliver, as DXGI_FORMAT numbers
//                                 (default 10 24 87: FP16, R10G10B10A2, B8G8R8A8)
// Call counts start when the file's text changes, per process.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform {

// The failure the script sets for this call of `call` (S_OK for none); each call counts once.
HRESULT CaptureFault(const std::string& call);
bool CaptureInterfaceHidden(const std::string& interfaceName);
bool CaptureCompileFails(const std::string& entryPoint);
bool CaptureNv12RenderTargetOnly();
HRESULT CaptureDeviceRemovedReason();
std::vector<UINT> CaptureHdrFormats();

}  // namespace brindle::platform
