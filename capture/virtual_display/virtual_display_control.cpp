#include "capture/virtual_display/virtual_display_control.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "capture/virtual_display/vdd_pipe.h"
#include "capture/virtual_display/vdd_settings_xml.h"
#include "capture/virtual_display/virtual_display_devices.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD kRestoreFields =
    DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY | DM_DISPLAYORIENTATION;
constexpr DWORD kVirtualModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
constexpr DWORD kAttachFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr DWORD kVirtualBitsPerPel = 32;
constexpr int kMinWidth = 640, kMaxWidth = 5120, kMinHeight = 480, kMaxHeight = 2880;
constexpr int kAttachPolls = 15;
constexpr milliseconds kAttachPollStep{200};
constexpr milliseconds kDetachWait{2000};
constexpr milliseconds kDetachPollStep{100};
constexpr milliseconds kReloadSettle{300};
constexpr milliseconds kAttachAfterReload{1500};  // the driver's own attach comes first
constexpr milliseconds kAttachRetryGap{2000};
constexpr milliseconds kExtendGap{1500};
constexpr milliseconds kWaitStep{250};
constexpr milliseconds kModeSettle{200};
constexpr milliseconds kMirrorSettle{250};
constexpr int kRemovePolls = 20;
constexpr milliseconds kRemovePollStep{200};
constexpr char16_t kReloadCommand[] = u"RELOAD_DRIVER";

std::optional<DEVMODEW> CurrentMode(const std::u16string& gdiName) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsExW(gdiName.c_str(), ENUM_CURRENT_SETTINGS, &mode, 0)) return std::nullopt;
  return mode;
}

bool ChangeTestedThenApplied(const std::u16string& gdiName, DEVMODEW mode) {
  return ChangeDisplaySettingsExW(gdiName.c_str(), &mode, nullptr, CDS_TEST, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         ChangeDisplaySettingsExW(gdiName.c_str(), &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

bool ExtendTopology() { return SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_EXTEND) == ERROR_SUCCESS; }

// Sleeps a step, never past the deadline; false once the deadline has passed.
bool SleepUntil(milliseconds step, Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return false;
  std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
  return true;
}

// Polls for the attached virtual display, at most `polls` times and never past the deadline.
bool PollAttached(int polls, milliseconds step, Clock::time_point deadline) {
  for (int poll = 0; poll < polls; ++poll) {
    if (!FindVirtualDisplayDevice(true).empty()) return true;
    if (!SleepUntil(step, deadline)) break;
  }
  return !FindVirtualDisplayDevice(true).empty();
}

// The kept mode is replaced by a better candidate: see ApplyVirtualDisplayMode.
bool BetterRefresh(DWORD candidate, const std::optional<DEVMODEW>& kept, std::uint32_t wanted) {
  if (!kept) return true;
  if (candidate < 2) return false;
  const DWORD keptRate = kept->dmDisplayFrequency;
  if (keptRate <= 1) return true;
  if (wanted < 2) {
    if (keptRate == 60) return false;
    if (candidate == 60) return true;
    return candidate > keptRate;
  }
  const auto distance = [wanted](DWORD rate) { return std::llabs(static_cast<long long>(rate) - wanted); };
  if (distance(candidate) != distance(keptRate)) return distance(candidate) < distance(keptRate);
  return candidate > keptRate;
}

std::vector<std::u16string> AttachedVirtualDisplays() {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && IsVirtualDisplayDevice(device.DeviceName)) {
      names.push_back(device.DeviceName);
    }
  }
  return names;
}

bool Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

int ClampVirtualWidth(int width, bool hiDPI) {
  return std::clamp(hiDPI ? width * 2 : width, kMinWidth, kMaxWidth) & ~1;
}

int ClampVirtualHeight(int height, bool hiDPI) {
  return std::clamp(hiDPI ? height * 2 : height, kMinHeight, kMaxHeight) & ~1;
}

PhysicalModeSnapshot SnapshotPhysicalDisplayModes() {
  PhysicalModeSnapshot snapshot;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) || IsVirtualDisplayDevice(device.DeviceName)) continue;
    if (const auto mode = CurrentMode(device.DeviceName)) snapshot.push_back({device.DeviceName, *mode});
  }
  return snapshot;
}

void RestorePhysicalDisplayModes(const PhysicalModeSnapshot& snapshot) {
  for (const PhysicalDisplayMode& saved : snapshot) {
    const auto current = CurrentMode(saved.gdiName);
    if (!current) continue;
    const DEVMODEW& was = saved.mode;
    if (current->dmPelsWidth == was.dmPelsWidth && current->dmPelsHeight == was.dmPelsHeight &&
        current->dmDisplayFrequency == was.dmDisplayFrequency && current->dmBitsPerPel == was.dmBitsPerPel &&
        current->dmDisplayOrientation == was.dmDisplayOrientation && current->dmDisplayFlags == was.dmDisplayFlags) {
      continue;
    }
    DEVMODEW mode = was;
    mode.dmFields = kRestoreFields;
    ChangeTestedThenApplied(saved.gdiName, mode);
  }
}

bool ApplyVirtualDisplayMode(const std::u16string& gdiName, int width, int height, std::uint32_t wantedRefresh) {
  const auto current = CurrentMode(gdiName);
  if (!current) return false;
  const bool rightSize = current->dmPelsWidth == static_cast<DWORD>(width) &&
                         current->dmPelsHeight == static_cast<DWORD>(height);
  if (rightSize && (wantedRefresh <= 1 || current->dmDisplayFrequency == wantedRefresh)) return true;
  std::optional<DEVMODEW> chosen;
  for (DWORD index = 0;; ++index) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsExW(gdiName.c_str(), index, &mode, 0)) break;
    if (mode.dmPelsWidth != static_cast<DWORD>(width) || mode.dmPelsHeight != static_cast<DWORD>(height) ||
        mode.dmBitsPerPel != kVirtualBitsPerPel) {
      continue;
    }
    if (BetterRefresh(mode.dmDisplayFrequency, chosen, wantedRefresh)) chosen = mode;
  }
  if (!chosen) return false;
  if (chosen->dmPelsWidth == current->dmPelsWidth && chosen->dmPelsHeight == current->dmPelsHeight &&
      chosen->dmDisplayFrequency == current->dmDisplayFrequency && chosen->dmBitsPerPel == current->dmBitsPerPel) {
    return true;
  }
  chosen->dmFields = kVirtualModeFields;
  return ChangeTestedThenApplied(gdiName, *chosen);
}

bool AttachVirtualDisplay(const std::u16string& gdiName, int width, int height, Clock::time_point deadline) {
  const PhysicalModeSnapshot snapshot = SnapshotPhysicalDisplayModes();
  LONG rightEdge = 0;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    if (const auto mode = CurrentMode(device.DeviceName)) {
      rightEdge = std::max<LONG>(rightEdge, mode->dmPosition.x + static_cast<LONG>(mode->dmPelsWidth));
    }
  }
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = kAttachFields;
  mode.dmPosition = {rightEdge, 0};
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmBitsPerPel = kVirtualBitsPerPel;
  if (ChangeDisplaySettingsExW(gdiName.c_str(), &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr) ==
          DISP_CHANGE_SUCCESSFUL &&
      ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
      PollAttached(kAttachPolls, kAttachPollStep, deadline)) {
    return true;
  }
  if (ExtendTopology() && PollAttached(kAttachPolls, kAttachPollStep, deadline)) {
    RestorePhysicalDisplayModes(snapshot);
    return true;
  }
  return !FindVirtualDisplayDevice(true).empty();
}

bool WaitForVirtualDisplay(int width, int height, milliseconds timeout, bool reloaded, bool waitDetach,
                           bool& sawDevice, std::uint32_t wantedRefresh) {
  // One deadline for the whole wait: the attach polls inside respect it too, so the call never
  // outlasts its time-out by more than one step.
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  sawDevice = false;
  if (reloaded) {
    if (waitDetach) {
      const auto detachDeadline = std::min(deadline, start + kDetachWait);
      while (!FindVirtualDisplayDevice(true).empty() && SleepUntil(kDetachPollStep, detachDeadline)) {
      }
    } else {
      SleepUntil(kReloadSettle, deadline);
    }
  }
  const auto loopStart = Clock::now();
  const milliseconds attachAfter = reloaded ? kAttachAfterReload : milliseconds(0);
  std::optional<Clock::time_point> lastAttach, lastExtend;
  while (true) {
    const auto now = Clock::now();
    const auto elapsed = now - loopStart;
    const std::u16string attached = FindVirtualDisplayDevice(true);
    if (attached.empty()) {
      const std::u16string detached = FindVirtualDisplayDevice(false);
      if (!detached.empty()) {
        sawDevice = true;
        if (elapsed >= attachAfter && (!lastAttach || now - *lastAttach >= kAttachRetryGap)) {
          if (AttachVirtualDisplay(detached, width, height, deadline)) {
            const std::u16string shown = FindVirtualDisplayDevice(true);
            if (!shown.empty() && !IsDisplayMirrored(shown) &&
                ApplyVirtualDisplayMode(shown, width, height, wantedRefresh)) {
              return true;
            }
          }
          lastAttach = Clock::now();
        }
      }
    } else {
      sawDevice = true;
      if (IsDisplayMirrored(attached)) {
        if (!lastExtend || now - *lastExtend >= kExtendGap) {
          ExtendTopology();
          lastExtend = now;
        }
      } else if (ApplyVirtualDisplayMode(attached, width, height, wantedRefresh)) {
        std::this_thread::sleep_for(kModeSettle);
        const auto mode = CurrentMode(FindVirtualDisplayDevice(true));
        if (mode && mode->dmPelsWidth == static_cast<DWORD>(width) && mode->dmPelsHeight == static_cast<DWORD>(height)) {
          return true;
        }
      }
    }
    if (!SleepUntil(kWaitStep, deadline)) return false;
  }
}

bool SetVirtualDisplayMode(int width, int height, bool hiDPI, std::string* error) {
  if (!IsVirtualDisplayDriverInstalled()) return Fail(error, "Virtual Display Driver is not installed.");
  const int w = ClampVirtualWidth(width, hiDPI);
  const int h = ClampVirtualHeight(height, hiDPI);
  const PhysicalModeSnapshot snapshot = SnapshotPhysicalDisplayModes();
  const std::uint32_t refresh = GetDisplayRefreshRate();

  std::u16string attached = FindVirtualDisplayDevice(true);
  if (!attached.empty() && IsDisplayMirrored(attached)) {
    ExtendTopology();
    std::this_thread::sleep_for(kMirrorSettle);
    attached = FindVirtualDisplayDevice(true);
  }
  if (!attached.empty()) {
    if (!IsDisplayMirrored(attached) && ApplyVirtualDisplayMode(attached, w, h, refresh)) {
      RestorePhysicalDisplayModes(snapshot);
      return true;
    }
  } else {
    const std::u16string detached = FindVirtualDisplayDevice(false);
    if (!detached.empty() && AttachVirtualDisplay(detached, w, h, Clock::now() + kVirtualDisplayWait)) {
      const std::u16string shown = FindVirtualDisplayDevice(true);
      if (!shown.empty() && !IsDisplayMirrored(shown) && ApplyVirtualDisplayMode(shown, w, h, refresh)) {
        RestorePhysicalDisplayModes(snapshot);
        return true;
      }
    }
  }

  if (!WriteVddSettingsXml(1, w, h, error, static_cast<int>(refresh))) {
    RestorePhysicalDisplayModes(snapshot);
    return false;
  }
  const bool wasAttached = !FindVirtualDisplayDevice(true).empty();
  const bool reloaded = SendVddPipeCommand(kReloadCommand);
  bool sawDevice = false;
  const bool shown = WaitForVirtualDisplay(w, h, kVirtualDisplayWait, reloaded, reloaded && wasAttached, sawDevice,
                                           refresh);
  RestorePhysicalDisplayModes(snapshot);
  if (shown) return true;
  return Fail(error, sawDevice ? "Failed to apply display mode after reloading virtual display driver."
                               : "Virtual display did not appear after reloading driver.");
}

bool DetachDisplaysViaDisplayConfig(const std::vector<std::u16string>& gdiNames) {
  UINT32 pathCount = 0, modeCount = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS || pathCount == 0) {
    return false;
  }
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(std::max<UINT32>(modeCount, 1));
  modeCount = static_cast<UINT32>(modes.size());
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) !=
          ERROR_SUCCESS ||
      pathCount == 0) {
    return false;
  }
  bool cleared = false;
  for (UINT32 i = 0; i < pathCount; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    const std::u16string name(source.viewGdiDeviceName);
    for (const std::u16string& wanted : gdiNames) {
      if (CompareStringOrdinal(name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
        paths[i].flags &= ~DISPLAYCONFIG_PATH_ACTIVE;
        cleared = true;
      }
    }
  }
  if (!cleared) return false;
  return SetDisplayConfig(pathCount, paths.data(), modeCount, modes.data(),
                          SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE | SDC_ALLOW_CHANGES) ==
         ERROR_SUCCESS;
}

bool RemoveVirtualDisplays(std::string* error) {
  if (!IsVirtualDisplayDriverInstalled()) return true;
  const std::vector<std::u16string> names = AttachedVirtualDisplays();
  if (names.empty()) return true;
  if (static_cast<int>(names.size()) >= CountAttachedDisplays()) {
    return Fail(error, "Cannot remove the only active display.");
  }
  // Detaching rearranges the desktop: the physical monitors get their modes back afterwards.
  const PhysicalModeSnapshot snapshot = SnapshotPhysicalDisplayModes();
  if (!DetachDisplaysViaDisplayConfig(names)) {
    for (const std::u16string& name : names) {
      DEVMODEW off{};
      off.dmSize = sizeof off;
      off.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
      ChangeDisplaySettingsExW(name.c_str(), &off, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
    }
    ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
  }
  bool gone = false;
  for (int poll = 0; poll < kRemovePolls && !gone; ++poll) {
    gone = FindVirtualDisplayDevice(true).empty();
    if (!gone) std::this_thread::sleep_for(kRemovePollStep);
  }
  RestorePhysicalDisplayModes(snapshot);
  return gone || Fail(error, "Virtual display could not be detached from desktop.");
}

}  // namespace brindle
