/*
 * Lists the sizes a monitor can switch to, changes its resolution and later undoes the change.
 * Setting a size picks the compatible mode with the nearest refresh rate, saves a record of
 * original and applied mode under the monitor's interface id, then applies the mode. Restoring,
 * and asking whether a restore is possible, read that record back and compare its applied mode
 * with the current one. The record is the state these calls share, so it is written before the
 * switch and put back or deleted when the switch is refused.
 */
#include "capture/display_modes/display_modes.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "capture/display_modes/display_mode_record.h"

namespace brindle {
namespace {

constexpr char kDisplayUnavailable[] = "Display is no longer available";
constexpr DWORD kModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;

// Every mode the display lists, in its order.
std::vector<DEVMODEW> EnumerateModes(const DisplayInfo& display) {
  std::vector<DEVMODEW> modes;
  for (DWORD index = 0;; ++index) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsExW(display.gdiName.c_str(), index, &mode, 0)) break;
    modes.push_back(mode);
  }
  return modes;
}

// A test run first, then the change itself, as Windows drivers expect.
bool ApplyMode(const DisplayInfo& display, DEVMODEW mode) {
  // Windows looks at just the members named in dmFields. Orientation and position are left out, so
  // they stay as they are.
  mode.dmFields = kModeFields;
  return ChangeDisplaySettingsExW(display.gdiName.c_str(), &mode, nullptr, CDS_TEST, nullptr) ==
             DISP_CHANGE_SUCCESSFUL &&
         ChangeDisplaySettingsExW(display.gdiName.c_str(), &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

std::optional<DEVMODEW> GetCurrentDisplayMode(const DisplayInfo& display, std::string* error) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsExW(display.gdiName.c_str(), ENUM_CURRENT_SETTINGS, &mode, 0)) {
    if (error) *error = kDisplayUnavailable;
    return std::nullopt;
  }
  return mode;
}

std::u16string GetMonitorDeviceInterfaceId(const DisplayInfo& display) {
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  if (!EnumDisplayDevicesW(display.gdiName.c_str(), 0, &device, EDD_GET_DEVICE_INTERFACE_NAME)) return {};
  return std::u16string(device.DeviceID);
}

bool WriteDisplayModesJson(JsonRef array, const DisplayInfo& display, std::string* error) {
  const std::optional<DEVMODEW> current = GetCurrentDisplayMode(display, error);
  if (!current) return false;
  std::vector<std::pair<DWORD, DWORD>> sizes;
  for (const DEVMODEW& mode : EnumerateModes(display)) {
    if (!IsCompatibleDisplayMode(mode, *current)) continue;
    const std::pair<DWORD, DWORD> size{mode.dmPelsWidth, mode.dmPelsHeight};
    // A size usually comes back once per refresh rate and flag combination; the search keeps one
    // entry for it.
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  // Pairs compare by width, then height: 2560x1080 comes before 1920x1200, and that before
  // 1920x1080.
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  for (const auto& [width, height] : sizes) {
    JsonRef object = AppendJsonObject(array);
    SetJsonIntMember(object, "width", static_cast<std::int32_t>(width));
    SetJsonIntMember(object, "height", static_cast<std::int32_t>(height));
  }
  return true;
}

bool SetDisplayResolution(const DisplayInfo& display, int width, int height, std::string* error) {
  const std::optional<DEVMODEW> current = GetCurrentDisplayMode(display, error);
  if (!current) return false;
  // Already at that size: no record is written and an existing one is left alone.
  if (current->dmPelsWidth == static_cast<DWORD>(width) && current->dmPelsHeight == static_cast<DWORD>(height)) {
    return true;
  }
  const std::int64_t wanted = EffectiveRefreshRate(*current);
  std::optional<DEVMODEW> target;
  for (const DEVMODEW& mode : EnumerateModes(display)) {
    if (mode.dmPelsWidth != static_cast<DWORD>(width) || mode.dmPelsHeight != static_cast<DWORD>(height) ||
        !IsCompatibleDisplayMode(mode, *current)) {
      continue;
    }
    // On equal distance the earlier mode stays.
    if (!target || std::llabs(mode.dmDisplayFrequency - wanted) < std::llabs(target->dmDisplayFrequency - wanted)) {
      target = mode;
    }
  }
  if (!target) return false;
  const std::u16string interfaceId = GetMonitorDeviceInterfaceId(display);
  if (interfaceId.empty()) {
    if (error) *error = "Could not identify physical monitor";
    return false;
  }
  const DisplayModeKey currentKey = ReadDisplayModeKey(*current);
  std::optional<DisplayModeRecord> oldRecord = LoadSavedDisplayModes(interfaceId);
  if (oldRecord && oldRecord->appliedMode != currentKey) oldRecord.reset();  // stale: the mode changed since
  // A chain of changes keeps its first original. From 2560x1440 to 1920x1080 and then 1280x720,
  // the second record still names 2560x1440 as original, with 1280x720 as applied.
  const DisplayModeRecord record{oldRecord ? oldRecord->originalMode : currentKey, ReadDisplayModeKey(*target)};
  // Saved ahead of the switch: if saving fails, the display has not been touched, and no change is
  // made that could not be undone.
  if (!SaveDisplayModes(interfaceId, record, error)) return false;
  if (!ApplyMode(display, *target)) {
    // The switch was refused, so the record must again describe the mode still showing: the
    // previous one returns, or none if there was none.
    if (oldRecord) {
      SaveDisplayModes(interfaceId, *oldRecord, nullptr);
    } else {
      DeleteSavedDisplayModes(interfaceId);
    }
    return false;
  }
  // The caller has gone back to the original mode itself, which leaves nothing to undo.
  if (record.appliedMode == record.originalMode) DeleteSavedDisplayModes(interfaceId);
  return true;
}

bool RestoreDisplayMode(const DisplayInfo& display) {
  const std::u16string interfaceId = GetMonitorDeviceInterfaceId(display);
  const std::optional<DisplayModeRecord> record = LoadSavedDisplayModes(interfaceId);
  if (!record) return true;
  const std::optional<DEVMODEW> current = GetCurrentDisplayMode(display, nullptr);
  if (!current) return false;
  // Another current mode means someone changed it after this host did; that choice is kept and
  // just the record goes.
  if (ReadDisplayModeKey(*current) == record->appliedMode) {
    std::optional<DEVMODEW> original;
    for (const DEVMODEW& mode : EnumerateModes(display)) {
      if (ReadDisplayModeKey(mode) == record->originalMode) original = mode;  // the last match is used
    }
    // The record survives a failure here, so a later call can try again.
    if (!original || !ApplyMode(display, *original)) return false;
  }
  DeleteSavedDisplayModes(interfaceId);
  return true;
}

bool CanRestoreDisplayMode(const DisplayInfo& display) {
  const std::optional<DisplayModeRecord> record = LoadSavedDisplayModes(GetMonitorDeviceInterfaceId(display));
  if (!record) return false;
  const std::optional<DEVMODEW> current = GetCurrentDisplayMode(display, nullptr);
  return current && ReadDisplayModeKey(*current) == record->appliedMode;
}

}  // namespace brindle
