// One capturable display, as the display list reports it. A value: copying it copies the texts
// and adds references to the adapter and output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dxgi/dxgi.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

namespace brindle {

struct DisplayInfo {
  std::string id;         // the GDI name after its last backslash ("DISPLAY2"), the key in requests
  std::u16string gdiName;  // \\.\DISPLAYn
  RECT desktopRect{};      // physical pixels on the virtual desktop
  HWND targetWindow = nullptr;  // a window to capture instead of the display; null for a display
  bool primary = false;
  std::uint32_t vendorId = 0;  // PCI vendor of the driving adapter, 0 for none
  std::string gpu;             // the driving adapter's description
  bool hdr = false;
  std::uint32_t refreshRate = 60;
  std::uint32_t dpi = 96;
  HMONITOR monitor = nullptr;
  std::uint32_t rotation = DXGI_MODE_ROTATION_IDENTITY;
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  Microsoft::WRL::ComPtr<IDXGIOutput1> output;
};

// One active source of the display configuration and the adapter that scans it out.
struct DisplaySource {
  std::u16string name;
  LUID adapterLuid{};
};

}  // namespace brindle
