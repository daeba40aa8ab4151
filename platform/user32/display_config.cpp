/*
 * Answers display-configuration queries out of a topology that each call reads afresh through
 * CurrentDisplayTopology. A caller first asks for the array sizes, then fetches the paths, then
 * asks for details of one source or target by the adapter and id found in a path. No state is kept
 * here between these calls, so ids must still fit the topology when they come back. Arguments are
 * checked first, and a topology failure is returned before any output is written.
 */
#include <algorithm>
#include <cstring>

#include "platform/base/win_errors.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/winuser_display_config.h"

using namespace brindle::platform;

LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements) {
  if (flags != QDC_ONLY_ACTIVE_PATHS || numPathArrayElements == nullptr || numModeInfoArrayElements == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const DisplayTopology topology = CurrentDisplayTopology();
  if (LONG error = TopologyFailureFor(topology, "GetDisplayConfigBufferSizes", -1); error != 0) return error;
  *numPathArrayElements = static_cast<UINT32>(topology.paths.size());
  *numModeInfoArrayElements = static_cast<UINT32>(topology.paths.size() * 2);  // a source and a target mode each
  return ERROR_SUCCESS;
}

LONG QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                        UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                        void* currentTopologyId) {
  if (flags != QDC_ONLY_ACTIVE_PATHS || numPathArrayElements == nullptr || pathArray == nullptr ||
      numModeInfoArrayElements == nullptr || modeInfoArray == nullptr || currentTopologyId != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const DisplayTopology topology = CurrentDisplayTopology();
  if (LONG error = TopologyFailureFor(topology, "QueryDisplayConfig", -1); error != 0) return error;
  // A display that came or went since the size query makes the caller's arrays stale.
  if (TakeConfigurationChange()) return ERROR_INSUFFICIENT_BUFFER;
  // Both capacities are checked before the first write, so a short array leaves the caller's data
  // as it was. Two paths need room for 2 path and 4 mode elements.
  if (*numPathArrayElements < topology.paths.size() || *numModeInfoArrayElements < topology.paths.size() * 2) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  for (std::size_t i = 0; i < topology.paths.size(); ++i) {
    const TopologyPath& path = topology.paths[i];
    pathArray[i] = DISPLAYCONFIG_PATH_INFO{};
    pathArray[i].sourceInfo.adapterId = path.sourceLuid;
    // The source id is the position in topology.paths. DisplayConfigGetDeviceInfo and
    // SetDisplayConfig use it as an index again, so the numbering here must stay in step with
    // them.
    pathArray[i].sourceInfo.id = static_cast<UINT32>(i);
    pathArray[i].targetInfo.adapterId = path.targetLuid;
    pathArray[i].targetInfo.id = path.targetId;
    pathArray[i].targetInfo.targetAvailable = TRUE;
    pathArray[i].flags = 0x00000001;  // DISPLAYCONFIG_PATH_ACTIVE: only active paths are asked for
  }
  *numPathArrayElements = static_cast<UINT32>(topology.paths.size());
  *numModeInfoArrayElements = 0;
  return ERROR_SUCCESS;
}

LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket) {
  if (requestPacket == nullptr) return ERROR_INVALID_PARAMETER;
  const DisplayTopology topology = CurrentDisplayTopology();
  if (LONG error = TopologyFailureFor(topology, "DisplayConfigGetDeviceInfo", -1); error != 0) return error;
  if (requestPacket->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    if (requestPacket->size < sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    const std::size_t index = requestPacket->id;
    // An id in range is not enough: the adapter must match too, which catches an index that now
    // belongs to a source of another adapter.
    if (index >= topology.paths.size() || !SameLuid(topology.paths[index].sourceLuid, requestPacket->adapterId)) {
      return ERROR_INVALID_PARAMETER;
    }
    auto* name = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(requestPacket);
    // Clearing the whole array first supplies the terminator, since the copy below adds none.
    std::memset(name->viewGdiDeviceName, 0, sizeof(name->viewGdiDeviceName));
    const std::u16string& source = topology.paths[index].sourceName;
    // At most 31 UTF-16 units are copied, at two bytes each, so a 12-unit name copies 24 bytes and
    // a longer one is cut.
    std::memcpy(name->viewGdiDeviceName, source.data(), std::min<std::size_t>(source.size(), 31) * 2);
    return ERROR_SUCCESS;
  }
  if (requestPacket->type == DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL) {
    if (requestPacket->size < sizeof(DISPLAYCONFIG_SDR_WHITE_LEVEL)) return ERROR_INVALID_PARAMETER;
    // Targets are searched by adapter and id together, because a target id is not an index as a
    // source id is.
    for (const TopologyPath& path : topology.paths) {
      if (SameLuid(path.targetLuid, requestPacket->adapterId) && path.targetId == requestPacket->id) {
        reinterpret_cast<DISPLAYCONFIG_SDR_WHITE_LEVEL*>(requestPacket)->SDRWhiteLevel = path.sdrWhiteLevel;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_INVALID_PARAMETER;
  }
  return ERROR_NOT_SUPPORTED;
}
