// wake: the magic packet for a cached device or a MAC, from here or through a peer on its LAN.
#include <cstdio>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_output.h"
#include "foundation/system/device_identity.h"
#include "network/peers/peer_discovery.h"
#include "network/tailscale_status.h"
#include "network/wol/lan_address.h"
#include "network/wol/lan_interfaces.h"
#include "network/wol/magic_packet.h"
#include "network/wol/wake_device.h"
#include "network/wol/wol_cache.h"

namespace brindle {
namespace {

// Printed plainly for "--help" with exit code 0, and as an error when no target was given.
constexpr char kWakeUsage[] = "Usage: brindle wake <peer|mac> [--broadcast <ip>]";

int PrintSent(const std::string& via, const std::string& mac) {
  std::printf("Wake packet sent via %s (%s).\n", via.c_str(), mac.c_str());
  std::fflush(stdout);
  return 0;
}

// The discovered hosts that may relay the packet, when none of the device's LANs is ours.
std::vector<TailnetPeer> RelayCandidates(const std::vector<LanInterface>& candidates) {
  const std::vector<LanInterface> local = ListLanInterfaces();
  for (const LanInterface& candidate : candidates) {
    // One shared LAN is enough to do without relays, and it also skips the Tailscale query and the
    // peer discovery below.
    if (IsOnLocalLan(local, candidate.subnet, candidate.ip)) return {};
  }
  const TailscaleStatus tailscale = QueryTailscaleStatus();
  // No relays is not a failure: CliWake still hands the device's LANs to WakeDevice.
  if (!IsTailscaleReady(tailscale)) return {};
  return DiscoverPeers(tailscale.peers, nullptr);
}

}  // namespace

// Parses the arguments, then looks the target up both as a cached device and as a MAC address.
// Known LANs go to WakeDevice, with relays where needed; a MAC without any is sent from this
// machine; a name without any is an error.
int CliWake(const std::vector<std::string>& args) {
  std::string target;
  std::string broadcast;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--broadcast") {
      if (i + 1 >= args.size()) return PrintCliError("Missing IPv4 address after --broadcast.");
      // Takes the next argument whatever it looks like; IsUsableBroadcast judges it after the
      // loop. If the flag is repeated, the last address counts.
      broadcast = args[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kWakeUsage);
      std::fflush(stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return PrintCliError("Unknown flag: " + arg);
    } else if (target.empty()) {
      // An empty argument also ends up here and leaves the target empty, so the usage error
      // follows unless a later argument names one.
      target = arg;
    } else {
      return PrintCliError("Unexpected argument: " + arg);
    }
  }
  if (target.empty()) return PrintCliError(kWakeUsage);
  // An empty broadcast means that none was chosen, and it is passed on as such.
  if (!broadcast.empty() && !IsUsableBroadcast(broadcast)) {
    return PrintCliError("Invalid broadcast IPv4 address: " + broadcast);
  }
  const std::optional<WolCacheEntry> device = MatchWakeTarget(target);
  const std::vector<LanInterface> candidates = LanCandidatesForMac(target, device);
  const std::optional<std::string> mac = NormalizeMacAddress(target);
  // A valid MAC that the cache knows no LAN for can still be woken, but just from here: without a
  // LAN there is nothing to match relays against.
  if (candidates.empty() && mac) {
    std::string message;
    int code = 0;
    if (!SendMagicPacket(*mac, broadcast, message, code)) {
      return PrintCliError(message.empty() ? "Could not send Wake-on-LAN packet." : message);
    }
    // The packet left from this machine, so its own name is shown as the sender.
    return PrintSent(GetDeviceName(), *mac);
  }
  if (candidates.empty()) {
    return PrintCliError("No cached MAC address found for '" + target +
                         "'. Run `brindle status` while the peer is online first, or pass a MAC address "
                         "(XX:XX:XX:XX:XX:XX).");
  }
  // The result names the sender and the MAC used, since either may differ from what the user
  // typed.
  const WakeResult result = WakeDevice(candidates, broadcast, RelayCandidates(candidates), GetDeviceName());
  if (!result.ok) return PrintCliError(result.message.empty() ? "Could not send Wake-on-LAN packet." : result.message);
  return PrintSent(result.via, result.mac);
}

}  // namespace brindle
