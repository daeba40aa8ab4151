// The capture classes' objects shared between the activation side and the frame pool, internal
// to platform/winrt_capture.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/winrt_capture/winrt_capture.h"
#include "platform/wrl/client.h"

namespace brindle::platform {

std::u16string HStringText(HSTRING string);

// What the machine model's "capture/wgc" switches say.
bool CaptureClassesRegistered();
bool CaptureBorderInterfaceOffered();

// The item of one monitor: its display name and its rectangle when it was made.
struct CaptureItemState {
  std::u16string monitorName;  // \\.\DISPLAYn
  RECT rect{};
};
// The item behind an IGraphicsCaptureItem of this platform; false for another object.
bool CaptureItemStateOf(IGraphicsCaptureItem* item, CaptureItemState& state);
// The Direct3D 11 device behind an IDirect3DDevice of this platform, or null.
Microsoft::WRL::ComPtr<ID3D11Device> DeviceOf(IDirect3DDevice* device);

// The factory object of "Windows.Graphics.Capture.Direct3D11CaptureFramePool".
IInspectable* NewFramePoolStatics();

}  // namespace brindle::platform
