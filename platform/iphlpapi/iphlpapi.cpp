/*
 * Answers adapter queries from a list that CurrentAdapters builds afresh on each call.
 * GetAdaptersAddresses runs Pack twice over one list, first without a destination to learn the
 * size, then into the caller's buffer, so both passes must make the same reservations in the same
 * order. GetIfEntry2 searches the list for one interface and fills a fixed-size row. Both derive
 * LUIDs through LuidOf, so a LUID reported by the first finds its row in the second.
 */
#include "platform/iphlpapi/iphlpapi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/iphlpapi/adapter_records.h"

namespace brindle::platform::iphlpapi {
namespace {

// Lays the adapter list out in one caller buffer, as Windows does: every list node, string and
// socket address lives inside the block, so the caller frees one allocation. With a null
// destination it only measures.
class BlockWriter {
 public:
  explicit BlockWriter(BYTE* base) : base_(base) {}

  // Rounds the offset up before placing the object: with an alignment of 16, an offset of 5
  // becomes (5 + 15) & ~15 = 16. The offset is aligned, not the address, so the block itself must
  // start on such a boundary. Returns null when measuring, yet still advances the offset.
  template <typename T>
  T* Reserve(std::size_t count = 1) {
    used_ = (used_ + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    T* place = base_ ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    // Zeroing ends each list, since an unset Next is null, and leaves null the pointers that Pack
    // does not fill.
    if (place) std::memset(static_cast<void*>(place), 0, sizeof(T) * count);
    used_ += sizeof(T) * count;
    return place;
  }

  // Sized in UTF-16 units after conversion, plus a terminator; the UTF-8 byte count may differ.
  PWCHAR WideText(const std::string& utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    WCHAR* place = Reserve<WCHAR>(wide.size() + 1);
    if (place) std::memcpy(place, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return place;
  }

  PCHAR Text(const std::string& text) {
    char* place = Reserve<char>(text.size() + 1);
    if (place) std::memcpy(place, text.c_str(), text.size() + 1);
    return place;
  }

  // Any family but AF_INET is laid out as IPv6 and reads 16 bytes. The returned pointer is null
  // when measuring.
  SOCKET_ADDRESS Address(int family, const std::uint8_t* bytes) {
    SOCKET_ADDRESS result{};
    if (family == AF_INET) {
      auto* address = Reserve<sockaddr_in>();
      result.iSockaddrLength = sizeof(sockaddr_in);
      if (address) {
        address->sin_family = AF_INET;
        std::memcpy(&address->sin_addr, bytes, 4);
      }
      result.lpSockaddr = reinterpret_cast<LPSOCKADDR>(address);
    } else {
      auto* address = Reserve<sockaddr_in6>();
      result.iSockaddrLength = sizeof(sockaddr_in6);
      if (address) {
        address->sin6_family = AF_INET6;
        std::memcpy(address->sin6_addr.s6_addr, bytes, 16);
      }
      result.lpSockaddr = reinterpret_cast<LPSOCKADDR>(address);
    }
    return result;
  }

  std::size_t used() const { return used_; }

 private:
  // Null while measuring.
  BYTE* base_;
  std::size_t used_ = 0;
};

// Index 2 with type 6 gives the Value 0x0006000002000000 when bit-fields fill from the low bit.
// The masks keep each part within its field.
NET_LUID LuidOf(const AdapterRecord& record) {
  NET_LUID luid{};
  luid.Info.NetLuidIndex = record.index & 0xFFFFFF;
  luid.Info.IfType = record.ifType & 0xFFFF;
  return luid;
}

// Reservations stay outside the null checks, so that the measuring pass counts them too; only the
// writes depend on a destination.
std::size_t Pack(const AdapterList& list, ULONG family, ULONG flags, BYTE* destination) {
  BlockWriter writer(destination);
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (const AdapterRecord& record : list.adapters) {
    auto* adapter = writer.Reserve<IP_ADAPTER_ADDRESSES>();
    if (adapter) {
      adapter->Length = sizeof(IP_ADAPTER_ADDRESSES);
      adapter->IfIndex = record.index;
      adapter->PhysicalAddressLength = static_cast<ULONG>(std::min<std::size_t>(record.mac.size(), 8));
      std::copy_n(record.mac.begin(), adapter->PhysicalAddressLength, adapter->PhysicalAddress);
      adapter->Mtu = record.mtu;
      adapter->IfType = record.ifType;
      adapter->OperStatus = record.up ? IfOperStatusUp : IfOperStatusDown;
      adapter->Luid = LuidOf(record);
      if (previous) previous->Next = adapter;
      previous = adapter;
    }
    PCHAR adapterName = writer.Text(record.name);
    PWCHAR dnsSuffix = writer.WideText("");
    PWCHAR description = writer.WideText(record.description);
    // The skip flag gives an empty string, not a null pointer.
    PWCHAR friendlyName = writer.WideText((flags & GAA_FLAG_SKIP_FRIENDLY_NAME) ? "" : record.name);
    if (adapter) {
      adapter->AdapterName = adapterName;
      adapter->DnsSuffix = dnsSuffix;
      adapter->Description = description;
      adapter->FriendlyName = friendlyName;
    }
    if (!(flags & GAA_FLAG_SKIP_UNICAST)) {
      IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
      for (const AdapterAddress& address : record.addresses) {
        // Filters addresses, not adapters: one with no address of this family is still listed.
        if (family != AF_UNSPEC && static_cast<int>(family) != address.family) continue;
        auto* entry = writer.Reserve<IP_ADAPTER_UNICAST_ADDRESS>();
        const SOCKET_ADDRESS socketAddress = writer.Address(address.family, address.bytes);
        // Must follow both reservations, or the measured size would leave out the socket address.
        if (!entry) continue;
        entry->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
        entry->Address = socketAddress;
        entry->ValidLifetime = entry->PreferredLifetime = entry->LeaseLifetime = 0xFFFFFFFF;
        entry->OnLinkPrefixLength = address.prefixLength;
        if (last) {
          last->Next = entry;
        } else {
          adapter->FirstUnicastAddress = entry;
        }
        last = entry;
      }
    }
    // The recorded gateway is IPv4, so an IPv6-only query gets none.
    if ((flags & GAA_FLAG_INCLUDE_GATEWAYS) && record.hasGateway && family != AF_INET6) {
      auto* gateway = writer.Reserve<IP_ADAPTER_GATEWAY_ADDRESS>();
      const SOCKET_ADDRESS socketAddress = writer.Address(AF_INET, record.gateway);
      if (gateway) {
        gateway->Length = sizeof(IP_ADAPTER_GATEWAY_ADDRESS);
        gateway->Address = socketAddress;
        adapter->FirstGatewayAddress = gateway;
      }
    }
  }
  return writer.used();
}

// capacity counts the terminator and must be at least 1, since 0 - 1 would wrap. With 257, up to
// 256 units are kept and the rest is cut off.
void CopyWide(const std::string& utf8, WCHAR* destination, std::size_t capacity) {
  const std::u16string wide = Utf8ToUtf16(utf8).substr(0, capacity - 1);
  std::memcpy(destination, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
}

}  // namespace
}  // namespace brindle::platform::iphlpapi

using namespace brindle::platform::iphlpapi;

ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer) {
  if (SizePointer == nullptr || Reserved != nullptr ||
      (Family != AF_UNSPEC && Family != static_cast<ULONG>(AF_INET) && Family != static_cast<ULONG>(AF_INET6))) {
    return ERROR_INVALID_PARAMETER;
  }
  const AdapterList list = CurrentAdapters();
  if (list.error != 0) return list.error;
  if (list.adapters.empty()) return ERROR_NO_DATA;
  const std::size_t needed = Pack(list, Family, Flags, nullptr);
  // A null buffer takes this path whatever size was passed, which lets a caller ask for the size
  // first.
  if (AdapterAddresses == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  Pack(list, Family, Flags, reinterpret_cast<BYTE*>(AdapterAddresses));
  return NO_ERROR;
}

DWORD GetIfEntry2(PMIB_IF_ROW2 Row) {
  if (Row == nullptr) return ERROR_INVALID_PARAMETER;
  const AdapterList list = CurrentAdapters();
  for (const AdapterRecord& record : list.adapters) {
    const NET_LUID luid = LuidOf(record);
    // A nonzero LUID takes precedence, and the index is then not compared.
    const bool matches = Row->InterfaceLuid.Value != 0 ? Row->InterfaceLuid.Value == luid.Value
                                                        : Row->InterfaceIndex == record.index;
    // Row carries the search key until a match, so it is cleared only afterwards; a failed lookup
    // leaves it unchanged.
    if (!matches) continue;
    *Row = MIB_IF_ROW2{};
    Row->InterfaceLuid = luid;
    Row->InterfaceIndex = record.index;
    CopyWide(record.name, Row->Alias, IF_MAX_STRING_SIZE + 1);
    CopyWide(record.description, Row->Description, IF_MAX_STRING_SIZE + 1);
    Row->PhysicalAddressLength = static_cast<ULONG>(std::min<std::size_t>(record.mac.size(), IF_MAX_PHYS_ADDRESS_LENGTH));
    std::copy_n(record.mac.begin(), Row->PhysicalAddressLength, Row->PhysicalAddress);
    Row->Mtu = record.mtu;
    Row->Type = record.ifType;
    Row->InterfaceAndOperStatusFlags.HardwareInterface = record.hardware;
    Row->InterfaceAndOperStatusFlags.ConnectorPresent = record.hardware;
    Row->OperStatus = record.up ? IfOperStatusUp : IfOperStatusDown;
    return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}
