// The Windows side of display modes and devices: argument checks, the choice of a mode from the
// DEVMODEW members a caller names, staged changes and the documented DISP_CHANGE_* results. The
// outputs and the changes themselves come from the back end (display_settings_backend.h).
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/setupapi/device_list.h"
#include "platform/user32/display_settings_backend.h"
#include "platform/user32/display_settings_fault_seam.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/winuser_display_settings.h"

using brindle::platform::DisplayOutput;
using brindle::platform::OutputChange;
using brindle::platform::OutputMode;

namespace {

constexpr char16_t kAdapterString[] = u"X display adapter";
constexpr char16_t kMonitorString[] = u"Generic PnP Monitor";
// GUID_DEVINTERFACE_MONITOR, which closes a monitor's interface path.
constexpr char16_t kMonitorInterfaceClass[] = u"{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr char16_t kMonitorDeviceClass[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}";
constexpr DWORD kMonitorAttached = 0x00000002;  // DISPLAY_DEVICE_ATTACHED of a monitor device

// Changes staged with CDS_UPDATEREGISTRY | CDS_NORESET, applied together by the call with a null
// name and mode.
std::mutex stagedMutex;
// Hold stagedMutex while using the returned reference; staging and ApplyStaged both do.
std::vector<OutputChange>& Staged() {
  static auto* staged = new std::vector<OutputChange>();  // lives with the process
  return *staged;
}

std::u16string Text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }
// Widens each char to one UTF-16 unit, which is right for ASCII text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// N comes from the target array, so longer text is cut to N - 1 units and the result is terminated
// in every case.
template <std::size_t N>
void CopyText(WCHAR (&target)[N], const std::u16string& text) {
  const std::size_t count = text.copy(target, N - 1);
  target[count] = 0;
}

// The result points into outputs and is valid only as long as that vector is left alone.
const DisplayOutput* FindOutput(const std::vector<DisplayOutput>& outputs, const std::u16string& name) {
  for (const DisplayOutput& output : outputs) {
    if (brindle::platform::SameDeviceName(output.gdiName, name)) return &output;
  }
  return nullptr;
}

// A null name means the primary display, as for the calling thread's desktop on Windows.
const DisplayOutput* FindNamedOrPrimary(const std::vector<DisplayOutput>& outputs, LPCWSTR name) {
  // A name that matches no output gives null and does not fall back to the primary display.
  if (name != nullptr) return FindOutput(outputs, Text(name));
  for (const DisplayOutput& output : outputs) {
    if (output.primary) return &output;
  }
  return outputs.empty() ? nullptr : &outputs.front();
}

bool QuarterTurn(DWORD orientation) { return orientation == DMDO_90 || orientation == DMDO_270; }

// Fills the caller's structure from one mode plus the output's current position, orientation and
// depth. Listed modes that are not running therefore carry the current placement too.
void FillDevMode(const DisplayOutput& output, const OutputMode& mode, DEVMODEW* devMode) {
  // The caller's two size members are saved because the assignment below clears the whole
  // structure.
  const WORD size = devMode->dmSize;
  const WORD extra = devMode->dmDriverExtra;
  *devMode = DEVMODEW{};
  devMode->dmSize = size;
  devMode->dmDriverExtra = extra;
  CopyText(devMode->dmDeviceName, output.gdiName);
  devMode->dmFields = DM_POSITION | DM_DISPLAYORIENTATION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT |
                      DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  devMode->dmPosition = {output.x, output.y};
  devMode->dmDisplayOrientation = output.orientation;
  devMode->dmBitsPerPel = output.bitsPerPel;
  devMode->dmPelsWidth = mode.width;
  devMode->dmPelsHeight = mode.height;
  devMode->dmDisplayFlags = mode.flags;
  devMode->dmDisplayFrequency = mode.frequency;
}

// The right edge of the desktop: where a display that is turned on without a position goes.
LONG DesktopRightEdge(const std::vector<DisplayOutput>& outputs) {
  LONG edge = 0;
  for (const DisplayOutput& output : outputs) {
    if (output.attached && output.current >= 0) {
      edge = std::max<LONG>(edge, output.x + static_cast<LONG>(output.modes[output.current].width));
    }
  }
  return edge;
}

// The change a DEVMODEW asks of one display, or the DISP_CHANGE_* code that refuses it.
std::optional<OutputChange> ChangeFor(const std::vector<DisplayOutput>& outputs, const DisplayOutput& output,
                                      const DEVMODEW& mode, LONG& refusal) {
  // Set up front so that each nullopt return below carries this code. The turn-off return leaves
  // it in place as well, so read refusal only when no change comes back.
  refusal = DISP_CHANGE_BADMODE;
  OutputChange change;
  change.gdiName = output.gdiName;
  const bool sized = (mode.dmFields & DM_PELSWIDTH) && (mode.dmFields & DM_PELSHEIGHT);
  // Turning a display off takes both size members named and both zero. A zero width alone goes on
  // to the mode search.
  if (sized && mode.dmPelsWidth == 0 && mode.dmPelsHeight == 0) {
    change.detach = true;
    return change;
  }
  // Null while the output is off. A size member the caller leaves out then counts as 0.
  const OutputMode* current = output.current >= 0 ? &output.modes[output.current] : nullptr;
  change.orientation = (mode.dmFields & DM_DISPLAYORIENTATION) ? mode.dmDisplayOrientation : output.orientation;
  // The orientation values run from 0 to 3, so one upper bound on the unsigned value rejects
  // everything else.
  if (change.orientation > DMDO_270) return std::nullopt;
  DWORD width = (mode.dmFields & DM_PELSWIDTH) ? mode.dmPelsWidth : (current ? current->width : 0);
  // For an unrotated output that lists 1920x1080, a caller asking for DMDO_90 names 1080x1920. The
  // swap turns that back into 1920x1080, which the list can match.
  DWORD height = (mode.dmFields & DM_PELSHEIGHT) ? mode.dmPelsHeight : (current ? current->height : 0);
  // Listed sizes follow the current orientation; a turn by a quarter swaps the sides.
  if (QuarterTurn(change.orientation) != QuarterTurn(output.orientation)) std::swap(width, height);
  // The depth cannot be changed here; naming the one in use is accepted.
  if ((mode.dmFields & DM_BITSPERPEL) && mode.dmBitsPerPel != output.bitsPerPel) return std::nullopt;
  // Rates 0 and 1 stand for the display's default rate, so they count as no rate given.
  const bool anyRate = !(mode.dmFields & DM_DISPLAYFREQUENCY) || mode.dmDisplayFrequency <= 1;
  for (std::size_t i = 0; i < output.modes.size(); ++i) {
    const OutputMode& candidate = output.modes[i];
    if (candidate.width != width || candidate.height != height) continue;
    // Flags such as interlacing limit the search only when the caller names them.
    if ((mode.dmFields & DM_DISPLAYFLAGS) && candidate.flags != mode.dmDisplayFlags) continue;
    if (!anyRate && candidate.frequency != mode.dmDisplayFrequency) continue;
    if (anyRate && change.mode >= 0) {
      // Without a rate the current one is kept when the size offers it, else the highest.
      const OutputMode& kept = output.modes[static_cast<std::size_t>(change.mode)];
      const bool keptIsCurrent = current && kept.frequency == current->frequency;
      const bool candidateIsCurrent = current && candidate.frequency == current->frequency;
      // If the size comes at 75, 60 and 144 Hz and 60 is running, 60 replaces 75 and then holds
      // against 144. If 50 is running, 75 holds against 60 and gives way to 144.
      if (keptIsCurrent || (!candidateIsCurrent && candidate.frequency <= kept.frequency)) continue;
    }
    // The index refers to the output's own mode list, which the back end reads again when it
    // applies the change. With a named rate, the last match wins.
    change.mode = static_cast<int>(i);
  }
  if (change.mode < 0) return std::nullopt;
  if (mode.dmFields & DM_POSITION) {
    change.x = mode.dmPosition.x;
    change.y = mode.dmPosition.y;
  } else if (output.attached) {
    change.x = output.x;
    change.y = output.y;
  } else {
    // Only x is set, so a display turned on without a position lands at the right edge with y 0.
    change.x = DesktopRightEdge(outputs);
  }
  refusal = DISP_CHANGE_SUCCESSFUL;
  return change;
}

// Compares against the output as just read. Turning off an output that is already off counts as
// nothing to do; any other change must match in mode, position and orientation.
bool ChangesNothing(const DisplayOutput& output, const OutputChange& change) {
  if (change.detach) return !output.attached;
  return output.attached && output.current == change.mode && output.x == change.x && output.y == change.y &&
         output.orientation == change.orientation;
}

// Runs the changes through the back end in one step. An injected failure is returned as the exact
// code the test chose, while a real refusal becomes DISP_CHANGE_FAILED.
LONG Apply(const std::vector<OutputChange>& changes) {
  const LONG failure = user32_seam::TakeDisplayApplyFailure();
  if (failure != DISP_CHANGE_SUCCESSFUL) {
    // The refusal comes where a real server's would, after the first step of the apply.
    if (!changes.empty()) brindle::platform::ApplyOutputChanges(changes, true);
    return failure;
  }
  if (changes.empty()) return DISP_CHANGE_SUCCESSFUL;
  return brindle::platform::ApplyOutputChanges(changes) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

// Takes the staged list by swapping it out, so the mutex is not held during the server work. The
// list is empty afterwards even if the apply fails; a caller must stage again to retry.
LONG ApplyStaged() {
  std::vector<OutputChange> staged;
  {
    std::lock_guard lock(stagedMutex);
    staged.swap(Staged());
  }
  return Apply(staged);
}

}  // namespace

BOOL EnumDisplaySettingsExW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode, DWORD dwFlags) {
  if (lpDevMode == nullptr) return FALSE;
  const std::vector<DisplayOutput> outputs = brindle::platform::ReadDisplayOutputs();
  const DisplayOutput* output = FindNamedOrPrimary(outputs, lpszDeviceName);
  if (output == nullptr) return FALSE;
  // These two special numbers must be tested before the range check, which would reject them as
  // huge indexes. Both give the running mode, as no separate stored mode is kept.
  if (iModeNum == ENUM_CURRENT_SETTINGS || iModeNum == ENUM_REGISTRY_SETTINGS) {
    // An output that is off has no running mode to report, but its listed modes can still be
    // enumerated by number.
    if (output->current < 0) return FALSE;
    FillDevMode(*output, output->modes[static_cast<std::size_t>(output->current)], lpDevMode);
    return TRUE;
  }
  if (iModeNum >= output->modes.size()) return FALSE;
  FillDevMode(*output, output->modes[iModeNum], lpDevMode);
  return TRUE;
}

LONG ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, DEVMODEW* lpDevMode, HWND hwnd, DWORD dwflags, LPVOID lParam) {
  if (hwnd != nullptr || lParam != nullptr) return DISP_CHANGE_BADPARAM;
  // Staging needs both flags. CDS_UPDATEREGISTRY alone applies the change at once.
  const bool staging = (dwflags & CDS_UPDATEREGISTRY) && (dwflags & CDS_NORESET);
  if ((dwflags & CDS_NORESET) && !(dwflags & CDS_UPDATEREGISTRY)) return DISP_CHANGE_BADFLAGS;
  if ((dwflags & CDS_TEST) && staging) return DISP_CHANGE_BADFLAGS;
  if (lpszDeviceName == nullptr && lpDevMode == nullptr) {
    // A test or staging call without name and mode leaves the staged list untouched; only the
    // plain form applies it.
    return (dwflags & CDS_TEST) || staging ? DISP_CHANGE_SUCCESSFUL : ApplyStaged();
  }
  const std::vector<DisplayOutput> outputs = brindle::platform::ReadDisplayOutputs();
  const DisplayOutput* output = FindNamedOrPrimary(outputs, lpszDeviceName);
  if (output == nullptr) return DISP_CHANGE_BADPARAM;
  if (lpDevMode == nullptr) return DISP_CHANGE_SUCCESSFUL;  // back to the stored mode: the running one
  LONG refusal = DISP_CHANGE_SUCCESSFUL;
  const std::optional<OutputChange> change = ChangeFor(outputs, *output, *lpDevMode, refusal);
  if (!change) return refusal;
  // A test ends after the mode search, so it tells whether the mode is listed, not whether the
  // server would accept the layout.
  if (dwflags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  if (staging) {
    std::lock_guard lock(stagedMutex);
    auto& staged = Staged();
    // A later change for the same display replaces the earlier one, so the batch holds at most one
    // entry per display.
    std::erase_if(staged, [&](const OutputChange& entry) { return entry.gdiName == change->gdiName; });
    staged.push_back(*change);
    return DISP_CHANGE_SUCCESSFUL;
  }
  // A request for the present state does no server work, so the monitor does not go dark for
  // nothing. A pending test failure is still taken and returned.
  if (ChangesNothing(*output, *change)) {
    const LONG failure = user32_seam::TakeDisplayApplyFailure();
    return failure;
  }
  return Apply({*change});
}

// Without a device name iDevNum walks the outputs; with one, it walks the monitors of that output.
// The outputs are read again on each call, so an enumeration may span a change of displays.
BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD dwFlags) {
  if (lpDisplayDevice == nullptr || lpDisplayDevice->cb < sizeof(DISPLAY_DEVICEW)) return FALSE;
  const std::vector<DisplayOutput> outputs = brindle::platform::ReadDisplayOutputs();
  // Saved because the structure is cleared before it is filled, and the caller's cb must survive
  // that.
  const DWORD size = lpDisplayDevice->cb;
  if (lpDevice == nullptr) {
    if (iDevNum >= outputs.size()) return FALSE;
    const DisplayOutput& output = outputs[iDevNum];
    *lpDisplayDevice = DISPLAY_DEVICEW{};
    lpDisplayDevice->cb = size;
    CopyText(lpDisplayDevice->DeviceName, output.gdiName);
    lpDisplayDevice->StateFlags = (output.attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) |
                                  (output.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    // An output that a listed driver drives (a virtual display) carries that driver's names.
    const std::vector<brindle::platform::DeviceEntry> devices = brindle::platform::ReadDeviceList();
    if (const auto* driver = brindle::platform::FindDeviceForOutput(devices, output.outputName)) {
      CopyText(lpDisplayDevice->DeviceString, driver->description);
      CopyText(lpDisplayDevice->DeviceID, driver->hardwareIds.empty() ? std::u16string() : driver->hardwareIds[0]);
    } else {
      CopyText(lpDisplayDevice->DeviceString, kAdapterString);
      CopyText(lpDisplayDevice->DeviceID, u"X11\\OUTPUT_" + Ascii(output.outputName));
    }
    return TRUE;
  }
  const DisplayOutput* output = FindOutput(outputs, Text(lpDevice));
  // Each output has exactly one monitor, so any index but 0 ends the enumeration.
  if (output == nullptr || iDevNum != 0) return FALSE;
  // Without an EDID the output name takes the place of the monitor id, so the id built below never
  // has an empty part there.
  const std::u16string monitor = Ascii(output->monitorId.empty() ? output->outputName : output->monitorId);
  *lpDisplayDevice = DISPLAY_DEVICEW{};
  lpDisplayDevice->cb = size;
  CopyText(lpDisplayDevice->DeviceName, output->gdiName + u"\\Monitor0");
  CopyText(lpDisplayDevice->DeviceString, kMonitorString);
  lpDisplayDevice->StateFlags = output->attached ? (DISPLAY_DEVICE_ACTIVE | kMonitorAttached) : kMonitorAttached;
  if (dwFlags & EDD_GET_DEVICE_INTERFACE_NAME) {
    // For monitor ABC1234 on output HDMI-1 this gives \\?\DISPLAY#ABC1234#HDMI-1# followed by the
    // interface class. The output name keeps two equal monitors apart.
    CopyText(lpDisplayDevice->DeviceID, u"\\\\?\\DISPLAY#" + monitor + u"#" + Ascii(output->outputName) + u"#" +
                                            kMonitorInterfaceClass);
  } else {
    CopyText(lpDisplayDevice->DeviceID, u"MONITOR\\" + monitor + u"\\" + kMonitorDeviceClass + u"\\0000");
  }
  return TRUE;
}
