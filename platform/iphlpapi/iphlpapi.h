// IP Helper (iphlpapi.h, iptypes.h, netioapi.h): GetAdaptersAddresses, GetIfEntry2.
//
// The adapters are the Linux network interfaces, in ascending interface index order (the
// order is stable from call to call, as Windows keeps its own). What Windows reports is
// derived as follows:
//   - IfType: IF_TYPE_SOFTWARE_LOOPBACK for the loopback device, IF_TYPE_IEEE80211 for an
//     Ethernet-framed device with a wireless side, IF_TYPE_ETHERNET_CSMACD for other Ethernet
//     framing (bridges and veth pairs included), IF_TYPE_TUNNEL for tun, GRE, SIT and IPIP
//     devices, IF_TYPE_OTHER otherwise.
//   - OperStatus: IfOperStatusUp when the device is up and running, else IfOperStatusDown.
//   - FriendlyName, Description and AdapterName: the interface name ("eth0"); a fixture may give
//     a description of its own.
//   - The first gateway: the default route's gateway through that device (IPv4 routing table).
//   - HardwareInterface of GetIfEntry2: the device sits on a bus (it is not a software device).
// A test may replace the real interfaces by a fixture: the machine-model file
// "network/adapters" (see adapter_fixture.h for its format) is then the whole adapter list.
#pragma once

#include "platform/base/win_types.h"
#include "platform/ws2_32/ws2tcpip.h"

constexpr ULONG GAA_FLAG_SKIP_UNICAST = 0x0001;
constexpr ULONG GAA_FLAG_SKIP_ANYCAST = 0x0002;
constexpr ULONG GAA_FLAG_SKIP_MULTICAST = 0x0004;
constexpr ULONG GAA_FLAG_SKIP_DNS_SERVER = 0x0008;
constexpr ULONG GAA_FLAG_INCLUDE_PREFIX = 0x0010;
constexpr ULONG GAA_FLAG_SKIP_FRIENDLY_NAME = 0x0020;
constexpr ULONG GAA_FLAG_INCLUDE_GATEWAYS = 0x0080;

constexpr DWORD IF_TYPE_OTHER = 1;
constexpr DWORD IF_TYPE_ETHERNET_CSMACD = 6;
constexpr DWORD IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr DWORD IF_TYPE_PROP_VIRTUAL = 53;
constexpr DWORD IF_TYPE_IEEE80211 = 71;
constexpr DWORD IF_TYPE_TUNNEL = 131;

constexpr ULONG MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr ULONG IF_MAX_STRING_SIZE = 256;
constexpr ULONG IF_MAX_PHYS_ADDRESS_LENGTH = 32;

enum IF_OPER_STATUS {
  IfOperStatusUp = 1,
  IfOperStatusDown = 2,
  IfOperStatusTesting = 3,
  IfOperStatusUnknown = 4,
  IfOperStatusDormant = 5,
  IfOperStatusNotPresent = 6,
  IfOperStatusLowerLayerDown = 7,
};

union NET_LUID {
  ULONG64 Value;
  struct {
    ULONG64 Reserved : 24;
    ULONG64 NetLuidIndex : 24;
    ULONG64 IfType : 16;
  } Info;
};
using IF_LUID = NET_LUID;
using NET_IFINDEX = ULONG;
using IF_INDEX = NET_IFINDEX;

struct SOCKET_ADDRESS {
  LPSOCKADDR lpSockaddr;
  INT iSockaddrLength;
};

struct IP_ADAPTER_UNICAST_ADDRESS {
  ULONG Length;
  DWORD Flags;
  IP_ADAPTER_UNICAST_ADDRESS* Next;
  SOCKET_ADDRESS Address;
  ULONG ValidLifetime;
  ULONG PreferredLifetime;
  ULONG LeaseLifetime;
  UINT8 OnLinkPrefixLength;
};
using PIP_ADAPTER_UNICAST_ADDRESS = IP_ADAPTER_UNICAST_ADDRESS*;

struct IP_ADAPTER_GATEWAY_ADDRESS {
  ULONG Length;
  DWORD Reserved;
  IP_ADAPTER_GATEWAY_ADDRESS* Next;
  SOCKET_ADDRESS Address;
};
using PIP_ADAPTER_GATEWAY_ADDRESS = IP_ADAPTER_GATEWAY_ADDRESS*;

// The fields this program reads; anycast, multicast, DNS and prefix lists are never filled.
struct IP_ADAPTER_ADDRESSES {
  ULONG Length;
  DWORD IfIndex;
  IP_ADAPTER_ADDRESSES* Next;
  PCHAR AdapterName;
  PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
  PVOID FirstAnycastAddress;
  PVOID FirstMulticastAddress;
  PVOID FirstDnsServerAddress;
  PWCHAR DnsSuffix;
  PWCHAR Description;
  PWCHAR FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;
  ULONG Flags;
  ULONG Mtu;
  DWORD IfType;
  IF_OPER_STATUS OperStatus;
  PIP_ADAPTER_GATEWAY_ADDRESS FirstGatewayAddress;
  NET_LUID Luid;
};
using PIP_ADAPTER_ADDRESSES = IP_ADAPTER_ADDRESSES*;

// The fields this program reads of an interface row.
struct MIB_IF_ROW2 {
  NET_LUID InterfaceLuid;
  NET_IFINDEX InterfaceIndex;
  WCHAR Alias[IF_MAX_STRING_SIZE + 1];
  WCHAR Description[IF_MAX_STRING_SIZE + 1];
  ULONG PhysicalAddressLength;
  UCHAR PhysicalAddress[IF_MAX_PHYS_ADDRESS_LENGTH];
  ULONG Mtu;
  DWORD Type;
  struct {
    BOOLEAN HardwareInterface : 1;
    BOOLEAN FilterInterface : 1;
    BOOLEAN ConnectorPresent : 1;
    BOOLEAN NotAuthenticated : 1;
    BOOLEAN NotMediaConnected : 1;
    BOOLEAN Paused : 1;
    BOOLEAN LowPower : 1;
    BOOLEAN EndPointInterface : 1;
  } InterfaceAndOperStatusFlags;
  IF_OPER_STATUS OperStatus;
};
using PMIB_IF_ROW2 = MIB_IF_ROW2*;

// Family AF_INET, AF_INET6 or AF_UNSPEC. ERROR_BUFFER_OVERFLOW with the needed size in
// *SizePointer when the buffer is missing or too small; ERROR_NO_DATA when there is no adapter;
// ERROR_INVALID_PARAMETER for a null size or another family. Reserved must be null.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer);
// Looks the row up by InterfaceLuid, or by InterfaceIndex when the LUID is zero. NO_ERROR,
// ERROR_INVALID_PARAMETER for a null row, ERROR_FILE_NOT_FOUND for an unknown interface.
DWORD GetIfEntry2(PMIB_IF_ROW2 Row);
