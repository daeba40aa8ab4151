#include "network/adapter_query.h"

namespace brindle {
namespace {

constexpr ULONG kInitialAdapterBuffer = 0x4000;

}  // namespace

std::unique_ptr<BYTE[]> QueryIpv4Adapters(ULONG flags) {
  ULONG size = kInitialAdapterBuffer;
  auto buffer = std::make_unique<BYTE[]>(size);
  ULONG result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.get()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer = std::make_unique<BYTE[]>(size);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.get()), &size);
  }
  if (result != NO_ERROR) return nullptr;
  return buffer;
}

}  // namespace brindle
