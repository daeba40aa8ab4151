/*
 * Reads and changes the display layout through RandR. Reading turns the server's outputs, CRTCs
 * and modes into plain records. Applying lists them again, finds each change's output by its GDI
 * name, and works the changes into a copy of the CRTC layout. Only when the whole copy is valid
 * does it touch the server: changed CRTCs go dark, the screen is resized, and they are lit again.
 * If a step is refused, the layout saved at the start is put back. Both entry points hold the
 * shared display's lock while they talk to the server.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/base/unique_resource.h"
#include "platform/user32/display_settings_backend.h"
#include "platform/user32/winuser_display_settings.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

using ScreenResources = UniqueResource<XRRScreenResources, &XRRFreeScreenResources>;
using OutputInfo = UniqueResource<XRROutputInfo, &XRRFreeOutputInfo>;
using CrtcInfo = UniqueResource<XRRCrtcInfo, &XRRFreeCrtcInfo>;

// The millimetres RandR wants beside a screen size: those of a 96 DPI screen.
constexpr double kMillimetresPerPixel = 25.4 / 96.0;

// Pairs the public record with the server ids needed to change the output. A crtc of 0 means no
// CRTC drives it.
struct ListedOutput {
  DisplayOutput record;
  RROutput output = 0;
  RRCrtc crtc = 0;
};

// The index counts from zero and the name from one, so index 0 gives \\.\DISPLAY1.
std::u16string GdiName(std::size_t index) {
  const std::string name = "\\\\.\\DISPLAY" + std::to_string(index + 1);
  return std::u16string(name.begin(), name.end());
}

// Tests single bits because a RandR rotation may also carry reflection bits, which are ignored
// here.
DWORD Orientation(Rotation rotation) {
  if (rotation & RR_Rotate_90) return DMDO_90;
  if (rotation & RR_Rotate_180) return DMDO_180;
  if (rotation & RR_Rotate_270) return DMDO_270;
  return DMDO_DEFAULT;
}

Rotation RandrRotation(DWORD orientation) {
  switch (orientation) {
    case DMDO_90: return RR_Rotate_90;
    case DMDO_180: return RR_Rotate_180;
    case DMDO_270: return RR_Rotate_270;
    default: return RR_Rotate_0;
  }
}

bool QuarterTurn(DWORD orientation) { return orientation == DMDO_90 || orientation == DMDO_270; }

// The result points into resources, so it must not outlive them. Null means the id is not in the
// server's mode list.
const XRRModeInfo* FindMode(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id == id) return &resources.modes[i];
  }
  return nullptr;
}

// Vertical refresh in hertz: the dot clock over the frame's totals (an interlaced frame shows
// two fields, a double-scanned one each line twice).
DWORD RefreshHz(const XRRModeInfo& mode) {
  // A mode without timings would divide by zero, so its rate is reported as 0.
  if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
  // A dot clock of 148,500,000 over 2200 x 1125 gives 60. At 74,250,000 the result is 30, which
  // interlacing doubles to 60.
  double rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
  if (mode.modeFlags & RR_Interlace) rate *= 2;
  if (mode.modeFlags & RR_DoubleScan) rate /= 2;
  // Rounding matters for fractional rates: 59.94 becomes 60, where a plain cast would give 59.
  return static_cast<DWORD>(std::lround(rate));
}

// The EDID's maker (three letters in five-bit codes, bytes 8 and 9) and product (bytes 10 and
// 11, little-endian), as Windows names a monitor; empty when the output has no EDID.
std::string EdidMonitorId(Display* display, RROutput output) {
  // True asks only for an existing atom. If no client or driver has ever named EDID, no output can
  // have the property.
  const Atom edid = XInternAtom(display, "EDID", True);
  if (edid == 0) return {};
  unsigned char* data = nullptr;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  // The length counts 32-bit units, so 64 asks for up to 256 bytes.
  if (XRRGetOutputProperty(display, output, edid, 0, 64, False, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
    return {};
  }
  std::string id;
  // Twelve bytes are the least that cover the maker and the product, so a shorter or differently
  // formatted property gives an empty id.
  if (data != nullptr && format == 8 && count >= 12) {
    const unsigned maker = (data[8] << 8) | data[9];
    // Bytes 0x04 and 0x43 give 0x0443, whose five-bit groups are 1, 2 and 3, hence ABC. Product
    // bytes 0x34 and 0x12 then add 1234.
    for (int shift : {10, 5, 0}) id.push_back(static_cast<char>('A' - 1 + ((maker >> shift) & 0x1F)));
    char product[5];
    std::snprintf(product, sizeof product, "%04X", static_cast<unsigned>(data[10] | (data[11] << 8)));
    id += product;
  }
  if (data != nullptr) XFree(data);
  return id;
}

bool FillOutput(Display* display, XRRScreenResources& resources, RROutput output, ListedOutput& listed) {
  OutputInfo info(XRRGetOutputInfo(display, &resources, output));
  if (!info) return false;
  DisplayOutput& record = listed.record;
  listed.output = output;
  listed.crtc = info->crtc;
  record.outputName.assign(info->name, static_cast<std::size_t>(info->nameLen));
  record.monitorId = EdidMonitorId(display, output);
  const int depth = DefaultDepth(display, DefaultScreen(display));
  // A depth of 24 or more is reported as 32 bits per pixel; lower depths are reported as they are.
  record.bitsPerPel = depth >= 24 ? 32 : static_cast<DWORD>(depth);
  RRMode currentMode = 0;
  if (info->crtc != 0) {
    CrtcInfo crtc(XRRGetCrtcInfo(display, &resources, info->crtc));
    // A CRTC can be assigned and still have no mode. The output then counts as off and keeps its
    // default position and orientation.
    if (crtc && crtc->mode != 0) {
      record.attached = true;
      record.x = crtc->x;
      record.y = crtc->y;
      record.orientation = Orientation(crtc->rotation);
      currentMode = crtc->mode;
    }
  }
  for (int i = 0; i < info->nmode; ++i) {
    const XRRModeInfo* mode = FindMode(resources, info->modes[i]);
    if (mode == nullptr) continue;
    OutputMode entry;
    // Uses the orientation read above, so the CRTC must be read before the modes. On a
    // quarter-turned output a 1920x1080 mode is listed as 1080x1920.
    entry.width = QuarterTurn(record.orientation) ? mode->height : mode->width;
    entry.height = QuarterTurn(record.orientation) ? mode->width : mode->height;
    entry.frequency = RefreshHz(*mode);
    entry.flags = (mode->modeFlags & RR_Interlace) ? DM_INTERLACED : 0;
    entry.serverMode = mode->id;
    // The index is taken from the records built so far, not from i, because modes without
    // information are skipped and the two counts can differ.
    if (mode->id == currentMode) record.current = static_cast<int>(record.modes.size());
    record.modes.push_back(entry);
  }
  return true;
}

// Every output that is lit or has modes, in the server's output order. An output keeps its GDI
// name whatever the others do (\\.\DISPLAYn for the n-th output), as a source does on Windows.
std::vector<ListedOutput> ListOutputs(Display* display, XRRScreenResources& resources) {
  std::vector<RROutput> primaries;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; i < count; ++i) {
    // Only a monitor's first output is noted as primary. A sole monitor counts as primary even if
    // the server marks none.
    if (monitors[i].noutput > 0 && (monitors[i].primary != 0 || count == 1)) primaries.push_back(monitors[i].outputs[0]);
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  std::vector<ListedOutput> listed;
  for (int i = 0; i < resources.noutput; ++i) {
    ListedOutput entry;
    if (!FillOutput(display, resources, resources.outputs[i], entry)) continue;
    if (!entry.record.attached && entry.record.modes.empty()) continue;
    // The number comes from the server's list, skipped outputs included. If the second of three
    // outputs is unlit and has no modes, the others are still DISPLAY1 and DISPLAY3.
    entry.record.gdiName = GdiName(static_cast<std::size_t>(i));
    entry.record.primary = std::find(primaries.begin(), primaries.end(), entry.output) != primaries.end();
    listed.push_back(std::move(entry));
  }
  return listed;
}

// The wanted state of one CRTC; mode 0 means off. The changed flag limits the server calls to
// CRTCs a change touched, and wasActive tells which of those must first go dark.
struct CrtcLayout {
  RRMode mode = 0;
  int x = 0;
  int y = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
  unsigned width = 0;  // as placed on the screen
  unsigned height = 0;
  bool changed = false;
  bool wasActive = false;
};

// A CRTC that is free and may drive the output.
RRCrtc FreeCrtcFor(Display* display, XRRScreenResources& resources, RROutput output,
                   const std::map<RRCrtc, CrtcLayout>& layout) {
  OutputInfo info(XRRGetOutputInfo(display, &resources, output));
  if (!info) return 0;
  for (int i = 0; i < info->ncrtc; ++i) {
    const auto found = layout.find(info->crtcs[i]);
    // The search uses the planned layout, not the server's state. A CRTC given out earlier in the
    // batch is no longer free, and one switched off earlier in the batch can be reused.
    if (found != layout.end() && found->second.mode == 0) return info->crtcs[i];
  }
  return 0;
}

std::map<RRCrtc, CrtcLayout> CurrentLayout(Display* display, XRRScreenResources& resources) {
  std::map<RRCrtc, CrtcLayout> layout;
  for (int i = 0; i < resources.ncrtc; ++i) {
    CrtcLayout entry;
    CrtcInfo crtc(XRRGetCrtcInfo(display, &resources, resources.crtcs[i]));
    if (crtc && crtc->mode != 0) {
      entry = CrtcLayout{crtc->mode, crtc->x, crtc->y, crtc->rotation,
                         std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput),
                         crtc->width, crtc->height, false, true};
    }
    // CRTCs that are off get an entry as well, since FreeCrtcFor only accepts CRTCs it finds in
    // the map.
    layout[resources.crtcs[i]] = entry;
  }
  return layout;
}

// Works one change into the planned layout without changing anything on the server. False means
// the whole batch must be dropped, as the layout may be half edited by then.
bool PlaceChange(Display* display, XRRScreenResources& resources, const ListedOutput& target,
                 const OutputChange& change, std::map<RRCrtc, CrtcLayout>& layout) {
  RRCrtc crtc = target.crtc;
  if (change.detach) {
    if (crtc == 0) return true;  // already off
    // Everything returns to its default, so mode is 0, but wasActive is carried over: without it
    // the CRTC would not be darkened.
    layout[crtc] = CrtcLayout{.changed = true, .wasActive = layout[crtc].wasActive};
    return true;
  }
  // The mode index was chosen from an earlier reading of the outputs, so it is checked against the
  // list as it is now.
  if (change.mode < 0 || change.mode >= static_cast<int>(target.record.modes.size())) return false;
  if (crtc == 0) crtc = FreeCrtcFor(display, resources, target.output, layout);
  if (crtc == 0) return false;
  const OutputMode& mode = target.record.modes[static_cast<std::size_t>(change.mode)];
  CrtcLayout& entry = layout[crtc];
  entry.mode = static_cast<RRMode>(mode.serverMode);
  entry.x = change.x;
  entry.y = change.y;
  entry.rotation = RandrRotation(change.orientation);
  entry.outputs = {target.output};
  // The mode's size before the turn, then as the screen shows it.
  const XRRModeInfo* info = FindMode(resources, entry.mode);
  if (info == nullptr) return false;
  const bool turned = QuarterTurn(change.orientation);
  // The placed size feeds the screen size later, so a 1920x1080 mode turned by a quarter takes
  // 1080 across and 1920 down.
  entry.width = turned ? info->height : info->width;
  entry.height = turned ? info->width : info->height;
  entry.changed = true;
  return true;
}

bool SetCrtc(Display* display, XRRScreenResources& resources, RRCrtc crtc, const CrtcLayout& entry) {
  // Copied because Xlib takes a pointer to non-const outputs.
  auto outputs = entry.outputs;
  return XRRSetCrtcConfig(display, &resources, crtc, CurrentTime, entry.x, entry.y, entry.mode, entry.rotation,
                          outputs.data(), static_cast<int>(outputs.size())) == RRSetConfigSuccess;
}

// In RandR a CRTC is disabled by giving it no mode and no outputs.
bool DarkenCrtc(Display* display, XRRScreenResources& resources, RRCrtc crtc) {
  return XRRSetCrtcConfig(display, &resources, crtc, CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0) ==
         RRSetConfigSuccess;
}

void SetScreenSize(Display* display, Window root, unsigned width, unsigned height, unsigned currentWidth,
                   unsigned currentHeight, int minWidth, int minHeight) {
  // A size of zero means no CRTC stays lit; the screen then keeps its size, as it cannot be empty.
  if (width == 0 || height == 0 || (width == currentWidth && height == currentHeight)) return;
  XRRSetScreenSize(display, root, static_cast<int>(std::max<unsigned>(width, minWidth)),
                   static_cast<int>(std::max<unsigned>(height, minHeight)),
                   static_cast<int>(std::lround(width * kMillimetresPerPixel)),
                   static_cast<int>(std::lround(height * kMillimetresPerPixel)));
}

// Puts back what a failed apply changed: the changed CRTCs dark, the old screen size, then each
// of them as it was. Runs inside the apply's server grab.
void RestoreLayout(Display* display, XRRScreenResources& resources, Window root,
                   const std::map<RRCrtc, CrtcLayout>& before, const std::map<RRCrtc, CrtcLayout>& attempted,
                   unsigned oldWidth, unsigned oldHeight) {
  x11::XErrorTrap trap(display);
  // Some CRTCs may already be lit in the new layout, and the server refuses a screen size that
  // does not hold every lit CRTC. They must go dark before the resize.
  for (const auto& [crtc, entry] : attempted) {
    if (entry.changed) DarkenCrtc(display, resources, crtc);
  }
  XRRSetScreenSize(display, root, static_cast<int>(oldWidth), static_cast<int>(oldHeight),
                   static_cast<int>(std::lround(oldWidth * kMillimetresPerPixel)),
                   static_cast<int>(std::lround(oldHeight * kMillimetresPerPixel)));
  for (const auto& [crtc, entry] : attempted) {
    const auto old = before.find(crtc);
    // CRTCs that were off before stay dark.
    if (entry.changed && old != before.end() && old->second.mode != 0) SetCrtc(display, resources, crtc, old->second);
  }
  // Waits until the server has handled the requests, so that any errors they raise arrive before
  // this function ends.
  XSync(display, False);
}

}  // namespace

// An empty result covers each way the reading can fail: no display name, no connection, no RandR
// or no screen resources.
std::vector<DisplayOutput> ReadDisplayOutputs() {
  const std::string name = x11::ConsoleDisplayName();
  if (name.empty()) return {};
  Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return {};
  x11::SharedDisplayLock lock(display);
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return {};
  // The Current variant returns what the server already knows and does not probe the hardware
  // again, which can be slow.
  ScreenResources resources(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
  if (!resources) return {};
  std::vector<DisplayOutput> outputs;
  for (ListedOutput& entry : ListOutputs(display, *resources)) outputs.push_back(std::move(entry.record));
  return outputs;
}

bool ApplyOutputChanges(const std::vector<OutputChange>& changes, bool refuseNewLayout) {
  const std::string name = x11::ConsoleDisplayName();
  if (name.empty()) return false;
  Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return false;
  x11::InstallXErrorHandler();
  x11::SharedDisplayLock lock(display);
  const Window root = DefaultRootWindow(display);
  ScreenResources resources(XRRGetScreenResourcesCurrent(display, root));
  if (!resources) return false;
  const std::vector<ListedOutput> listed = ListOutputs(display, *resources);
  const std::map<RRCrtc, CrtcLayout> before = CurrentLayout(display, *resources);
  std::map<RRCrtc, CrtcLayout> layout = before;
  // All changes are placed before any request that alters the server. One unknown name or unusable
  // mode therefore rejects the batch with the displays untouched.
  for (const OutputChange& change : changes) {
    const auto target = std::find_if(listed.begin(), listed.end(), [&](const ListedOutput& entry) {
      return entry.record.gdiName == change.gdiName;
    });
    if (target == listed.end() || !PlaceChange(display, *resources, *target, change, layout)) return false;
  }
  unsigned screenWidth = 0, screenHeight = 0;
  for (const auto& [crtc, entry] : layout) {
    if (entry.mode == 0) continue;
    // A 1920x1080 display at 0,0 and a 1280x1024 one at 1920,0 need a 3200x1080 screen. A negative
    // position counts as 0 here.
    screenWidth = std::max(screenWidth, static_cast<unsigned>(std::max(entry.x, 0)) + entry.width);
    screenHeight = std::max(screenHeight, static_cast<unsigned>(std::max(entry.y, 0)) + entry.height);
  }
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight);
  // Checked while the old layout still stands, so a desktop that is too large is refused without
  // any monitor going dark.
  if (screenWidth > static_cast<unsigned>(maxWidth) || screenHeight > static_cast<unsigned>(maxHeight)) return false;

  // The root window's geometry is the screen's size now; Xlib's copy lags until events are read.
  Window rootReturn = 0;
  int rootX = 0, rootY = 0;
  unsigned currentWidth = 0, currentHeight = 0, border = 0, rootDepth = 0;
  XGetGeometry(display, root, &rootReturn, &rootX, &rootY, &currentWidth, &currentHeight, &border, &rootDepth);

  x11::XErrorTrap trap(display);
  // The grab keeps other clients from acting on, or changing, the layout between the steps.
  XGrabServer(display);
  bool refused = false;
  // The changed CRTCs go dark first, so that the screen may shrink under them; the others fit
  // the new screen, which holds every lit CRTC.
  for (const auto& [crtc, entry] : layout) {
    if (!entry.changed || !entry.wasActive) continue;
    // The call is on the right of |=, so each CRTC is still handled after an earlier one was
    // refused.
    refused |= !DarkenCrtc(display, *resources, crtc);
  }
  if (refuseNewLayout) {
    refused = true;  // The test seam: the server refuses the new layout once the CRTCs are dark.
  } else {
    SetScreenSize(display, root, screenWidth, screenHeight, currentWidth, currentHeight, minWidth, minHeight);
    for (auto& [crtc, entry] : layout) {
      // A changed CRTC with mode 0 is one being turned off; it is already dark and needs no
      // further call.
      if (!entry.changed || entry.mode == 0) continue;
      refused |= !SetCrtc(display, *resources, crtc, entry);
    }
  }
  // The calls' own results are not enough: XRRSetScreenSize returns nothing, so its refusal can
  // only show up as an X error in the trap.
  const bool failed = refused || trap.Failed();
  // A refused step must not leave a monitor dark: every changed CRTC takes its old configuration
  // back, in a screen of the old size.
  if (failed) RestoreLayout(display, *resources, root, before, layout, currentWidth, currentHeight);
  // Released only after a possible restore, so other clients see either the new layout or the old
  // one.
  XUngrabServer(display);
  return !failed;
}

}  // namespace brindle::platform
