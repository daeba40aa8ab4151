#include "network/wol/magic_packet.h"

#include <algorithm>
#include <array>
#include <vector>

#include "network/wol/lan_address.h"
#include "network/wol/lan_interfaces.h"
#include "platform/ws2_32/winsock2.h"

namespace brindle {
namespace {

constexpr std::size_t kMagicPacketBytes = 102;
constexpr USHORT kDiscardPort = 9;
constexpr char kLimitedBroadcast[] = "255.255.255.255";

std::array<char, kMagicPacketBytes> MagicPacket(const MacAddress& mac) {
  std::array<char, kMagicPacketBytes> packet{};
  std::fill_n(packet.begin(), 6, static_cast<char>(0xFF));
  for (std::size_t i = 0; i < 16; ++i) std::copy(mac.begin(), mac.end(), packet.begin() + 6 + i * 6);
  return packet;
}

void AddTarget(std::vector<std::string>& targets, std::string target) {
  if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(std::move(target));
}

bool Fail(std::string& message, int& code, int status, const char* text) {
  message = text;
  code = status;
  return false;
}

class WinsockSession {
 public:
  WinsockSession() : ok_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
  ~WinsockSession() {
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_{};
  bool ok_;
};

}  // namespace

bool SendMagicPacket(std::string_view mac, std::string_view broadcast, std::string& message, int& code) {
  const auto parsed = ParseMacAddress(mac);
  if (!parsed) return Fail(message, code, 400, "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX.");
  std::vector<std::string> targets;
  if (broadcast.empty()) {
    for (const LanInterface& lan : ListLanInterfaces()) AddTarget(targets, lan.broadcast);
  } else {
    if (!IsAllowedBroadcast(broadcast, ListLanInterfaces())) {
      return Fail(message, code, 400, "Broadcast address must match a local LAN broadcast address or 255.255.255.255.");
    }
    AddTarget(targets, std::string(broadcast));
  }
  AddTarget(targets, kLimitedBroadcast);

  const WinsockSession winsock;
  if (!winsock.ok()) return Fail(message, code, 500, "Winsock initialization failed.");
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return Fail(message, code, 500, "Could not create UDP socket.");
  const BOOL enable = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&enable), sizeof(enable)) != 0) {
    closesocket(s);
    return Fail(message, code, 500, "Could not enable UDP broadcast.");
  }
  const auto packet = MagicPacket(*parsed);
  int complete = 0;
  for (const std::string& target : targets) {
    const auto address = ParseCanonicalIpv4(target);
    if (!address) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscardPort);
    to.sin_addr.s_addr = htonl(*address);
    const int sent = sendto(s, packet.data(), static_cast<int>(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                            sizeof(to));
    if (sent == static_cast<int>(packet.size())) ++complete;
  }
  closesocket(s);
  if (complete == 0) return Fail(message, code, 500, "Could not send Wake-on-LAN packet.");
  return true;
}

}  // namespace brindle
