// This machine's IPv4 adapters as one GetAdaptersAddresses block.
#pragma once

#include <memory>

#include "platform/iphlpapi/iphlpapi.h"

namespace brindle {

// Asked with 16 KiB first and once more with the size the system reports; null on any other
// failure. The first adapter is at the start of the block.
std::unique_ptr<BYTE[]> QueryIpv4Adapters(ULONG flags);

inline const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::unique_ptr<BYTE[]>& block) {
  return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(block.get());
}

}  // namespace brindle
