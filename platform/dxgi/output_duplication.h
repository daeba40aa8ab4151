// Between the DXGI output objects and the duplication back end: the one entry that makes an
// IDXGIOutputDuplication for an output of the display topology.
#pragma once

#include <vector>

#include "platform/dxgi/dxgi_duplication.h"
#include "platform/user32/display_topology.h"

namespace brindle::platform {

// `formats` empty: DuplicateOutput (B8G8R8A8_UNORM frames); else DuplicateOutput1's list.
HRESULT DuplicateTopologyOutput(const TopologyOutput& output, IUnknown* device, const std::vector<DXGI_FORMAT>& formats,
                                IDXGIOutputDuplication** duplication);

}  // namespace brindle::platform
