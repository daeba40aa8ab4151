/*
 * Finds DXGI adapters and outputs by LUID and GDI name, and answers questions about HDR and SDR
 * brightness on top of those searches. Lookups by name go through one function that accepts
 * attached outputs and ignores case, so a display is matched the same way everywhere. A search
 * that finds nothing returns an empty value, and the HDR and brightness questions then fall back
 * to a caller's value or a neutral one. Nothing is cached between calls.
 */
#include "capture/displays/dxgi_lookup.h"

#include <algorithm>

#include "capture/displays/active_paths.h"
#include "foundation/path_normalization.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

bool IsSoftware(const DXGI_ADAPTER_DESC1& description) { return (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0; }

}  // namespace

std::optional<AdapterMatch> FindAdapterByLuid(IDXGIFactory1* factory, const LUID& luid) {
  if (factory == nullptr) return std::nullopt;
  AdapterMatch match;
  ComPtr<IDXGIFactory4> factory4;
  // Wrapping the raw pointer adds a reference that the temporary releases again, so the caller's
  // ownership is unchanged. IDXGIFactory4 can look up a LUID directly; older systems take the loop
  // below.
  if (SUCCEEDED(ComPtr<IDXGIFactory1>(factory).As(&factory4))) {
    if (FAILED(factory4->EnumAdapterByLuid(luid, IDXGIAdapter1::kIid, reinterpret_cast<void**>(match.adapter.GetAddressOf()))) ||
        FAILED(match.adapter->GetDesc1(&match.description))) {
      return std::nullopt;
    }
  } else {
    for (UINT i = 0;; ++i) {
      ComPtr<IDXGIAdapter1> adapter;
      if (FAILED(factory->EnumAdapters1(i, adapter.GetAddressOf()))) return std::nullopt;
      DXGI_ADAPTER_DESC1 description{};
      if (SUCCEEDED(adapter->GetDesc1(&description)) && SameLuid(description.AdapterLuid, luid)) {
        match = {adapter, description};
        break;
      }
    }
  }
  // Checked after both routes, so a software adapter is refused however it was found.
  if (IsSoftware(match.description)) return std::nullopt;
  return match;
}

ComPtr<IDXGIOutput1> FindOutputByName(IDXGIAdapter1* adapter, const std::u16string& gdiName) {
  if (adapter == nullptr) return {};
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIOutput> output;
    // The null check covers errors other than the end of the list. Without it, such an error would
    // lead to a call on a null output.
    if (adapter->EnumOutputs(i, output.GetAddressOf()) == DXGI_ERROR_NOT_FOUND || !output) return {};
    DXGI_OUTPUT_DESC description{};
    if (FAILED(output->GetDesc(&description)) || !description.AttachedToDesktop ||
        !EqualsIgnoringCase(std::u16string(description.DeviceName), gdiName)) {
      continue;
    }
    ComPtr<IDXGIOutput1> output1;
    if (FAILED(output.As(&output1))) return {};
    return output1;
  }
}

std::optional<AdapterOutput> FindOutputOnOtherAdapter(IDXGIFactory1* factory, const std::u16string& gdiName,
                                                      const LUID& excluded) {
  if (factory == nullptr || gdiName.empty()) return std::nullopt;
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(i, adapter.GetAddressOf()))) return std::nullopt;
    DXGI_ADAPTER_DESC1 description{};
    // An adapter that cannot be described is skipped too, because it could be the excluded one.
    if (FAILED(adapter->GetDesc1(&description)) || IsSoftware(description) || SameLuid(description.AdapterLuid, excluded)) {
      continue;
    }
    if (auto output = FindOutputByName(adapter.Get(), gdiName)) return AdapterOutput{adapter, output};
  }
}

bool OutputBelongsToAdapter(IDXGIOutput1* output, const LUID& luid) {
  if (output == nullptr) return false;
  ComPtr<IDXGIAdapter1> parent;
  if (FAILED(output->GetParent(IDXGIAdapter1::kIid, reinterpret_cast<void**>(parent.GetAddressOf())))) return false;
  DXGI_ADAPTER_DESC1 description{};
  return SUCCEEDED(parent->GetDesc1(&description)) && SameLuid(description.AdapterLuid, luid);
}

bool IsOutputHdr(IDXGIOutput* output) {
  if (output == nullptr) return false;
  ComPtr<IDXGIOutput6> output6;
  // Systems without IDXGIOutput6 cannot report a colour space and count as not HDR.
  if (FAILED(ComPtr<IDXGIOutput>(output).As(&output6))) return false;
  DXGI_OUTPUT_DESC1 description{};
  return SUCCEEDED(output6->GetDesc1(&description)) && description.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
}

bool QueryDisplayHdr(const LUID& adapterLuid, const std::u16string& gdiName, IDXGIOutput1* fallback, bool defaultValue) {
  // An output given by the caller is asked first; `defaultValue` decides when there is none.
  auto fallbackAnswer = [&] { return fallback != nullptr ? IsOutputHdr(fallback) : defaultValue; };
  // A new factory is made because an existing one keeps the adapter list from its creation and
  // would miss a later change.
  ComPtr<IDXGIFactory1> factory;
  if (gdiName.empty() || FAILED(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())))) {
    return fallbackAnswer();
  }
  if (auto match = FindAdapterByLuid(factory.Get(), adapterLuid)) {
    if (auto output = FindOutputByName(match->adapter.Get(), gdiName)) return IsOutputHdr(output.Get());
  }
  // The display is not on the expected adapter, so the first adapter with an output of that name
  // answers, software ones included.
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(i, adapter.GetAddressOf()))) break;
    if (auto output = FindOutputByName(adapter.Get(), gdiName)) return IsOutputHdr(output.Get());
  }
  return fallbackAnswer();
}

float GetSdrWhiteScale(const std::u16string& gdiName) {
  if (gdiName.empty()) return 1.0f;
  for (const auto& path : ReadActiveDisplayPaths()) {
    if (!EqualsIgnoringCase(PathSourceName(path), gdiName)) continue;
    DISPLAYCONFIG_SDR_WHITE_LEVEL level{};
    level.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    level.header.size = sizeof(level);
    // The white level belongs to the monitor end of the path, hence the target's ids, whereas the
    // name came from the source.
    level.header.adapterId = path.targetInfo.adapterId;
    level.header.id = path.targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&level.header) != ERROR_SUCCESS) return 1.0f;
    // 1000 stands for 80 nits, the SDR reference white.
    return std::max(1.0f, static_cast<float>(level.SDRWhiteLevel) / 1000.0f);
  }
  return 1.0f;
}

}  // namespace brindle
