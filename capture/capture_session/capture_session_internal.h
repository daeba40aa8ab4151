// Small helpers the capture session's files share.
#pragma once

#include <cstdint>

#include "platform/dxgi/dxgi.h"

namespace brindle {

inline LUID LuidOf(std::uint64_t value) {
  LUID luid{};
  luid.LowPart = static_cast<DWORD>(value & 0xFFFFFFFFu);
  luid.HighPart = static_cast<LONG>(value >> 32);
  return luid;
}

inline std::uint64_t LuidValue(const LUID& luid) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

// Failures of duplication that pass with time (a desktop switch, a session coming back).
inline bool IsTransientDuplicationFailure(HRESULT hr) {
  return hr == E_ACCESSDENIED || hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE || hr == DXGI_ERROR_ACCESS_LOST ||
         hr == DXGI_ERROR_SESSION_DISCONNECTED;
}

inline bool IsDeviceLoss(HRESULT hr) { return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET; }

}  // namespace brindle
