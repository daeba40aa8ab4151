#include "platform/base/win_errors.h"
#include "platform/shcore/shellscalingapi.h"
#include "platform/user32/display_topology.h"

HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY) {
  using namespace brindle::platform;
  if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  const DisplayTopology topology = CurrentDisplayTopology();
  const TopologyOutput* monitor = FindMonitor(topology, hmonitor);
  if (monitor == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = monitor->dpi;
  return S_OK;
}
