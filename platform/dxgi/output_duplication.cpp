#include "platform/dxgi/output_duplication.h"

namespace brindle::platform {

HRESULT DuplicateTopologyOutput(const TopologyOutput&, IUnknown*, const std::vector<DXGI_FORMAT>&,
                                IDXGIOutputDuplication** duplication) {
  if (duplication != nullptr) *duplication = nullptr;
  return E_NOTIMPL;
}

}  // namespace brindle::platform
