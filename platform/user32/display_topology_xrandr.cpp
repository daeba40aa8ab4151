#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/unique_resource.h"
#include "platform/user32/display_topology.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {
namespace {

// The one adapter that drives an X display: a fixed identity, since X names no GPU.
constexpr DWORD kAdapterLuidLow = 0x0000B1D0;
constexpr std::uint32_t kAdapterVendorId = 0xFFFF;  // no PCI vendor
constexpr char16_t kAdapterDescription[] = u"X display adapter";
constexpr std::uint32_t kDefaultDpi = 96;

// Xft.dpi from the server's resource database, as desktop environments set it; else 96. The
// root's RESOURCE_MANAGER is read afresh: Xlib's copy (XResourceManagerString) is the one the
// connection saw when it opened, so a later change of the DPI would go unseen.
std::uint32_t EffectiveDpi(Display* display) {
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                         &actualType, &actualFormat, &count, &remaining, &data) != Success ||
      data == nullptr) {
    return kDefaultDpi;
  }
  const std::string resources(reinterpret_cast<const char*>(data), actualFormat == 8 ? count : 0);
  XFree(data);
  const std::size_t found = resources.find("Xft.dpi:");
  if (found == std::string::npos) return kDefaultDpi;
  const double dpi = std::strtod(resources.c_str() + found + std::strlen("Xft.dpi:"), nullptr);
  return dpi >= 1 ? static_cast<std::uint32_t>(std::lround(dpi)) : kDefaultDpi;
}

int DxgiRotation(Rotation rotation) {
  if (rotation & RR_Rotate_90) return 2;
  if (rotation & RR_Rotate_180) return 3;
  if (rotation & RR_Rotate_270) return 4;
  return 1;
}

// Refresh and rotation of the CRTC that shows the monitor's first output.
void ReadCrtc(Display* display, XRRScreenResources* resources, const XRRMonitorInfo& monitor, TopologyOutput& output) {
  if (monitor.noutput < 1 || resources == nullptr) return;
  UniqueResource<XRROutputInfo, &XRRFreeOutputInfo> info(XRRGetOutputInfo(display, resources, monitor.outputs[0]));
  if (!info || info->crtc == 0) return;
  UniqueResource<XRRCrtcInfo, &XRRFreeCrtcInfo> crtc(XRRGetCrtcInfo(display, resources, info->crtc));
  if (!crtc) return;
  output.rotation = DxgiRotation(crtc->rotation);
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0) continue;
    output.refreshHz = static_cast<std::uint32_t>(
        std::lround(static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal)));
  }
}

int GdiIndex(const XRRScreenResources* resources, const XRRMonitorInfo& monitor, int monitorIndex) {
  const int outputs = resources != nullptr ? resources->noutput : 0;
  for (int i = 0; i < outputs && monitor.noutput > 0; ++i) {
    if (resources->outputs[i] == monitor.outputs[0]) return i;
  }
  return outputs + monitorIndex;
}

DisplayTopology QueryTopology(Display* display) {
  DisplayTopology topology;
  const Window root = DefaultRootWindow(display);
  UniqueResource<XRRScreenResources, &XRRFreeScreenResources> resources(XRRGetScreenResourcesCurrent(display, root));
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  TopologyAdapter adapter;
  adapter.description = kAdapterDescription;
  adapter.vendorId = kAdapterVendorId;
  adapter.luid = LUID{kAdapterLuidLow, 0};
  const std::uint32_t dpi = EffectiveDpi(display);
  for (int i = 0; i < count; ++i) {
    TopologyOutput output;
    // The n-th output of the server is \\.\DISPLAYn, so that a display keeps its name while
    // others come and go; a monitor without an output is numbered after every output.
    const std::string device = "\\\\.\\DISPLAY" + std::to_string(GdiIndex(resources.get(), monitors[i], i) + 1);
    output.name.assign(device.begin(), device.end());
    output.rect = RECT{monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width, monitors[i].y + monitors[i].height};
    output.primary = monitors[i].primary != 0 || (i == 0 && count == 1);
    output.dpi = dpi;
    ReadCrtc(display, resources.get(), monitors[i], output);
    adapter.outputs.push_back(output);
    topology.monitors.push_back(output);
    topology.paths.push_back({output.name, adapter.luid, adapter.luid, static_cast<std::uint32_t>(i), 1000});
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  topology.adapters.push_back(adapter);
  return topology;
}

// The last topology read from each display, kept while the server reports no change: RandR
// screen, CRTC and output changes and the root window's properties (Xft.dpi lives in
// RESOURCE_MANAGER) arrive as events on the shared connection, which nothing else reads.
struct KeptTopology {
  Display* display = nullptr;
  bool valid = false;
  DisplayTopology topology;
};

std::mutex keptMutex;
std::map<std::string, KeptTopology>& Kept() {
  static auto* kept = new std::map<std::string, KeptTopology>();  // lives with the process
  return *kept;
}

}  // namespace

DisplayTopology ReadXrandrTopology() {
  const std::string name = x11::ConsoleDisplayName();
  if (name.empty()) return {};
  Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return {};
  x11::SharedDisplayLock lock(display);
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return {};
  std::lock_guard keptLock(keptMutex);
  KeptTopology& kept = Kept()[name];
  if (kept.display != display) {  // a new connection: watch it from now on
    const Window root = DefaultRootWindow(display);
    XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
    kept = KeptTopology{display, false, {}};
  }
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XRRUpdateConfiguration(&event);
    kept.valid = false;
  }
  if (!kept.valid) {
    kept.topology = QueryTopology(display);
    kept.valid = true;
  }
  return kept.topology;
}

}  // namespace brindle::platform
