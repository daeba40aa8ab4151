/*
 * Builds the list of attached displays by walking adapters and their outputs through DXGI.
 * Beforehand it asks the display configuration which adapter drives each GDI name, and an output
 * found under a different adapter is reassigned to that one. The GDI name, compared without case,
 * ties the two views together and keeps a display from being listed twice. GDI monitors fill the
 * list when DXGI ran without error but found nothing attached; a DXGI error gives an empty list
 * instead.
 */
#include "capture/displays/display_list.h"

#include <algorithm>

#include "capture/displays/active_paths.h"
#include "capture/displays/dxgi_lookup.h"
#include "capture/hresult_error.h"
#include "foundation/path_normalization.h"
#include "foundation/text.h"
#include "platform/shcore/shellscalingapi.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

std::string AdapterDescriptionUtf8(const DXGI_ADAPTER_DESC1& description) {
  const WCHAR* text = description.Description;
  // The search stops at the array's 128 units, so a description that fills it without a terminator
  // is still read within bounds.
  const std::size_t length = std::find(text, text + 128, u'\0') - text;
  return WideToUtf8(std::u16string_view(text, length));
}

// The monitor's primary flag, effective DPI and refresh rate, read the same way for DXGI and
// GDI entries.
void ReadMonitorDetails(DisplayInfo& display) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // `monitor` and `gdiName` must be set before this call. A query that fails leaves the record's
  // default: not primary, 96 DPI or 60 Hz.
  if (GetMonitorInfoW(display.monitor, &info)) display.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT dpiX = 0, dpiY = 0;
  if (SUCCEEDED(GetDpiForMonitor(display.monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX != 0) display.dpi = dpiX;
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  // Windows reports 0 or 1 for "the hardware default"; the record keeps its 60 then.
  if (EnumDisplaySettingsW(display.gdiName.c_str(), ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1) {
    display.refreshRate = mode.dmDisplayFrequency;
  }
}

// The pointer reaches into the vector and is valid until the next push_back, so it must not be
// held across an append.
DisplayInfo* FindByGdiName(std::vector<DisplayInfo>& displays, const std::u16string& name) {
  for (auto& display : displays) {
    if (EqualsIgnoringCase(display.gdiName, name)) return &display;
  }
  return nullptr;
}

const DisplaySource* FindSource(const std::vector<DisplaySource>& sources, const std::u16string& name) {
  for (const auto& source : sources) {
    if (EqualsIgnoringCase(source.name, name)) return &source;
  }
  return nullptr;
}

HRESULT NextAdapter(IDXGIFactory1* factory, IDXGIFactory6* factory6, UINT index, ComPtr<IDXGIAdapter1>& adapter) {
  // Asking for minimum power puts the power-saving GPU ahead of the fast one, which can differ
  // from the EnumAdapters1 order. Both calls report the end of the list with DXGI_ERROR_NOT_FOUND,
  // which the caller's loop relies on.
  if (factory6 != nullptr) {
    return factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IDXGIAdapter1::kIid,
                                                reinterpret_cast<void**>(adapter.ReleaseAndGetAddressOf()));
  }
  return factory->EnumAdapters1(index, adapter.ReleaseAndGetAddressOf());
}

// One attached output: merged into an entry of the same name, or appended as a new entry.
// False when a DXGI step failed, which empties the whole list.
bool AddOutput(std::vector<DisplayInfo>& displays, IDXGIFactory1* factory, const std::vector<DisplaySource>& sources,
               const ComPtr<IDXGIAdapter1>& adapter, const DXGI_ADAPTER_DESC1& adapterDesc,
               const ComPtr<IDXGIOutput>& output, const DXGI_OUTPUT_DESC& outputDesc) {
  const std::u16string gdiName(outputDesc.DeviceName);
  if (DisplayInfo* seen = FindByGdiName(displays, gdiName)) {
    // Seen under another adapter: it takes this output when it had none on this adapter.
    DXGI_ADAPTER_DESC1 seenDesc{};
    // An entry lacks an output when its scanning adapter did not offer one under this name at the
    // time. Both halves of the LUID must match, or adapter and output would come from different
    // GPUs.
    if (!seen->output && seen->adapter && SUCCEEDED(seen->adapter->GetDesc1(&seenDesc)) &&
        seenDesc.AdapterLuid.LowPart == adapterDesc.AdapterLuid.LowPart &&
        seenDesc.AdapterLuid.HighPart == adapterDesc.AdapterLuid.HighPart) {
      ComPtr<IDXGIOutput1> output1;
      if (SUCCEEDED(output.As(&output1))) {
        seen->output = output1;
        seen->hdr = IsOutputHdr(output1.Get());
      }
    }
    return true;
  }
  DisplayInfo display;
  display.adapter = adapter;
  // Follows `display.adapter`, so that vendor and GPU name describe the adapter finally chosen and
  // not the one that listed the output.
  DXGI_ADAPTER_DESC1 chosenDesc = adapterDesc;
  if (!CheckHresult(output.As(&display.output), "DXGI output")) return false;
  // Hybrid machines: the configuration names the adapter that really scans the display out.
  if (const DisplaySource* source = FindSource(sources, gdiName);
      source != nullptr && (source->adapterLuid.LowPart != adapterDesc.AdapterLuid.LowPart ||
                            source->adapterLuid.HighPart != adapterDesc.AdapterLuid.HighPart)) {
    // When no hardware adapter has that LUID, the entry keeps the adapter and output it was
    // enumerated with.
    if (auto scanning = FindAdapterByLuid(factory, source->adapterLuid)) {
      display.adapter = scanning->adapter;
      chosenDesc = scanning->description;
      // May be null. If GPU A lists DISPLAY1 but the configuration names GPU B, the entry gets B
      // with B's output, or with none until the walk meets that output under B and fills it in.
      display.output = FindOutputByName(scanning->adapter.Get(), gdiName);
    }
  }
  display.monitor = outputDesc.Monitor;
  display.rotation = static_cast<std::uint32_t>(outputDesc.Rotation);
  display.desktopRect = outputDesc.DesktopCoordinates;
  display.gdiName = gdiName;
  ReadMonitorDetails(display);
  display.id = DisplayIdFromGdiName(gdiName);
  display.vendorId = chosenDesc.VendorId;
  display.gpu = AdapterDescriptionUtf8(chosenDesc);
  // Without an output of its own, the entry takes the HDR state from the output that was
  // enumerated.
  display.hdr = display.output ? IsOutputHdr(display.output.Get()) : IsOutputHdr(output.Get());
  displays.push_back(std::move(display));
  return true;
}

}  // namespace

std::string DisplayIdFromGdiName(const std::u16string& gdiName) {
  std::string narrow;
  narrow.reserve(gdiName.size());
  // Narrowing by the low byte is lossless for names such as \\.\DISPLAY2, which become "DISPLAY2"
  // after the cut.
  for (char16_t unit : gdiName) narrow.push_back(static_cast<char>(unit & 0xFF));
  const std::size_t slash = narrow.rfind('\\');
  return slash == std::string::npos ? narrow : narrow.substr(slash + 1);
}

std::vector<DisplaySource> QueryActiveDisplaySources() {
  std::vector<DisplaySource> sources;
  for (const auto& path : ReadActiveDisplayPaths()) {
    std::u16string name = PathSourceName(path);
    // Mirrored monitors are several paths with one source; the first path stands for them all.
    if (name.empty() || FindSource(sources, name) != nullptr) continue;
    sources.push_back({std::move(name), path.sourceInfo.adapterId});
  }
  return sources;
}

BOOL AddGdiMonitorDisplay(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& displays = *reinterpret_cast<std::vector<DisplayInfo>*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // TRUE on this and the next line skips one monitor. FALSE would end the enumeration and lose the
  // ones after it.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  if (info.rcMonitor.left >= info.rcMonitor.right || info.rcMonitor.top >= info.rcMonitor.bottom) return TRUE;
  DisplayInfo display;
  display.monitor = monitor;
  display.gdiName = std::u16string(info.szDevice);
  display.desktopRect = info.rcMonitor;
  ReadMonitorDetails(display);
  display.id = DisplayIdFromGdiName(display.gdiName);
  // Adapter and output stay null, the vendor 0 and HDR false, since GDI knows none of them.
  displays.push_back(std::move(display));
  return TRUE;
}

std::vector<DisplayInfo> EnumerateDisplays() {
  ComPtr<IDXGIFactory1> factory;
  if (!CheckHresult(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())),
                    "CreateDXGIFactory1")) {
    return {};
  }
  ComPtr<IDXGIFactory6> factory6;
  factory.As(&factory6);  // absent before Windows 10 1803
  // Read once before the walk, so all outputs are judged against the same configuration.
  const std::vector<DisplaySource> sources = QueryActiveDisplaySources();
  std::vector<DisplayInfo> displays;
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    const HRESULT hr = NextAdapter(factory.Get(), factory6.Get(), i, adapter);
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    // An error midway discards the displays already found, so a caller does not take a partial
    // list for the full one.
    if (!CheckHresult(hr, "EnumAdapters1")) return {};
    DXGI_ADAPTER_DESC1 adapterDesc{};
    if (!CheckHresult(adapter->GetDesc1(&adapterDesc), "Adapter description")) return {};
    for (UINT j = 0;; ++j) {
      ComPtr<IDXGIOutput> output;
      const HRESULT outputHr = adapter->EnumOutputs(j, output.GetAddressOf());
      if (outputHr == DXGI_ERROR_NOT_FOUND) break;
      if (!CheckHresult(outputHr, "EnumOutputs")) return {};
      DXGI_OUTPUT_DESC outputDesc{};
      if (!CheckHresult(output->GetDesc(&outputDesc), "Output description")) return {};
      // Outputs that are not part of the desktop have no area to capture.
      if (!outputDesc.AttachedToDesktop) continue;
      if (!AddOutput(displays, factory.Get(), sources, adapter, adapterDesc, output, outputDesc)) return {};
    }
  }
  // EnumDisplayMonitors runs the callback before it returns, so passing the address of a local
  // vector is fine.
  if (displays.empty()) EnumDisplayMonitors(nullptr, nullptr, AddGdiMonitorDisplay, reinterpret_cast<LPARAM>(&displays));
  return displays;
}

}  // namespace brindle
