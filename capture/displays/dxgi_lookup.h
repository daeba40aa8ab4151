// DXGI and display-configuration lookups the display list and the capture session share.
#pragma once

#include <optional>
#include <string>

#include "capture/displays/display_info.h"

namespace brindle {

struct AdapterMatch {
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  DXGI_ADAPTER_DESC1 description{};
};

struct AdapterOutput {
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  Microsoft::WRL::ComPtr<IDXGIOutput1> output;
};

// A hardware adapter with that LUID; software adapters are refused.
std::optional<AdapterMatch> FindAdapterByLuid(IDXGIFactory1* factory, const LUID& luid);
// The adapter's attached output with that GDI name (case-insensitive).
Microsoft::WRL::ComPtr<IDXGIOutput1> FindOutputByName(IDXGIAdapter1* adapter, const std::u16string& gdiName);
// The first hardware adapter other than `excluded` that has an output of that name.
std::optional<AdapterOutput> FindOutputOnOtherAdapter(IDXGIFactory1* factory, const std::u16string& gdiName,
                                                      const LUID& excluded);
bool OutputBelongsToAdapter(IDXGIOutput1* output, const LUID& luid);
// The output reports the HDR10 colour space.
bool IsOutputHdr(IDXGIOutput* output);
// The HDR question asked afresh for a display that may have moved between adapters.
bool QueryDisplayHdr(const LUID& adapterLuid, const std::u16string& gdiName, IDXGIOutput1* fallback, bool defaultValue);
// The display's SDR white level as a scale, at least 1.0.
float GetSdrWhiteScale(const std::u16string& gdiName);

}  // namespace brindle
