/*
 * Reads the active display paths from Windows and turns a path into the GDI name of its source.
 * Callers first fetch the paths, then ask for the name of each one they look at; an empty result
 * stands for failure in both steps.
 */
#include "capture/displays/active_paths.h"

namespace brindle {
namespace {
constexpr int kQueryAttempts = 3;  // the configuration may change between size query and query
}  // namespace

std::vector<DISPLAYCONFIG_PATH_INFO> ReadActiveDisplayPaths() {
  for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
    UINT32 pathCount = 0, modeCount = 0;
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS || pathCount == 0) {
      return {};
    }
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
    // At least one element, so that data() is a usable pointer even when no modes are reported.
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount > 0 ? modeCount : 1);
    const LONG result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
    if (result == ERROR_INSUFFICIENT_BUFFER) continue;
    if (result != ERROR_SUCCESS) return {};
    // The query writes back how many paths it filled, which can be fewer than the buffer holds.
    paths.resize(pathCount);
    return paths;
  }
  return {};
}

std::u16string PathSourceName(const DISPLAYCONFIG_PATH_INFO& path) {
  DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
  name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
  name.header.size = sizeof(name);
  name.header.adapterId = path.sourceInfo.adapterId;
  name.header.id = path.sourceInfo.id;
  if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS) return {};
  return std::u16string(name.viewGdiDeviceName);
}

}  // namespace brindle
