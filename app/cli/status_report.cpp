/*
 * Turns the host's status JSON into the text report of `status` and `start`. PrintStatusReport
 * first works out what the user must do and which hints apply, then prints the lines from top to
 * bottom, leaving each display and session to its own function. Members that are missing fall back
 * to defaults or are left out, so a sparse reply still gives a report. The peers do not come from
 * the host but from Tailscale and peer discovery, which is why CliStatus can list them when no
 * host runs.
 */
#include "app/cli/status_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cli/cli_commands.h"
#include "app/cli/local_host_request.h"
#include "network/peers/peer_discovery.h"
#include "network/tailscale_status.h"
#include "panel/troubleshooting_text.h"
#include "platform/kernel32/system_modules.h"
#include "platform/kernel32/winnt_version.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr char kRelayPrefix[] = "relay:";

// The separator is added once there is text before it, so {"a", "b"} with "," gives "a,b" and an
// empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

bool IsNonEmptyArray(JsonRef value) { return IsJsonArray(value) && GetJsonSize(value) > 0; }

// Share links carry the Direct passcode; a report that may be pasted anywhere shows their shape.
void PrintRedactedUrls(JsonRef urls) {
  if (!IsJsonArray(urls)) return;
  for (const JsonValue& url : urls->elements) {
    if (IsJsonString(url)) std::printf("  - %s\n", RedactTokens(ReadJsonString(url, "")).c_str());
  }
}

// The stream is a parameter because the block belongs to the report on standard output when the
// host runs, and to the error text on standard error when it does not.
void PrintPeersBlock(FILE* out) {
  const PeerLines peers = PrintPeerLines();
  if (!peers.error.empty()) {
    std::fprintf(out, "Peers:    unavailable (%s)\n", peers.error.c_str());
  } else if (peers.lines.empty()) {
    std::fprintf(out, "Peers:    none\n");
  } else {
    std::fprintf(out, "Peers:\n");
    for (const std::string& line : peers.lines) std::fprintf(out, "  - %s\n", line.c_str());
  }
}

// Collects each region once, in the order first seen. The flag is separate from the list because a
// bare "relay:" means a relayed session without a region to name.
std::vector<std::string> RelayRegions(JsonRef sessions, bool* anyRelayed) {
  std::vector<std::string> regions;
  *anyRelayed = false;
  if (!IsJsonArray(sessions)) return regions;
  for (const JsonValue& session : sessions->elements) {
    const std::string path = ReadJsonStringMember(session, "networkPath", "");
    // With position 0, rfind looks at the start of the text alone, which makes this a test for the
    // prefix.
    if (path.rfind(kRelayPrefix, 0) != 0) continue;
    *anyRelayed = true;
    // sizeof counts the terminating zero, hence the 1: 7 - 1 = 6 characters are cut, and
    // "relay:fra" leaves "fra".
    const std::string region = path.substr(sizeof kRelayPrefix - 1);
    if (!region.empty() && std::find(regions.begin(), regions.end(), region) == regions.end()) {
      regions.push_back(region);
    }
  }
  return regions;
}

// Builds the technical summary, for example "Windows 10.0.22631 (x64), service=none, codecs=none,
// vdd=installed". Members missing from the status read as "none".
std::string HostLine(JsonRef status) {
  std::vector<std::string> codecs;
  JsonRef codecList = FindJsonMember(status, "codecs");
  if (IsJsonArray(codecList)) {
    for (const JsonValue& codec : codecList->elements) {
      if (IsJsonString(codec)) codecs.push_back(ReadJsonString(codec, ""));
    }
  }
  std::string line = "Windows " + GetWindowsVersionString() + " (x64), service=" +
                     (ReadJsonBoolMember(status, "remoteUnlock", false) ? "installed" : "none") +
                     ", codecs=" + (codecs.empty() ? std::string("none") : Join(codecs, ",")) + ", vdd=" +
                     (ReadJsonBoolMember(status, "virtualDisplayDriverInstalled", false) ? "installed" : "none");
  JsonRef exitCode = FindJsonMember(status, "lastServiceChildExitCode");
  // The type is tested instead of reading with a default, so an exit code of 0 is shown while a
  // missing one adds nothing. The time is printed just together with a code.
  if (IsJsonNumber(exitCode)) {
    line += ", lastChildExit=" + std::to_string(ReadJsonInt64(exitCode, 0));
    const std::string at = ReadJsonStringMember(status, "lastServiceChildExitAt", "");
    if (!at.empty()) line += " @ " + at;
  }
  return line;
}

}  // namespace

// Asks ntdll directly, because RtlGetVersion reports the real version, whereas GetVersionEx
// answers according to what the program's manifest declares. Each failure gives "unknown", so the
// report still prints.
std::string GetWindowsVersionString() {
  HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  if (ntdll == nullptr) return "unknown";
  using RtlGetVersionFunction = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
  const FARPROC address = GetProcAddress(ntdll, "RtlGetVersion");
  if (address == nullptr) return "unknown";
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(address));
  RTL_OSVERSIONINFOW version{};
  // The structure's size must be filled in before the call.
  version.dwOSVersionInfoSize = sizeof version;
  if (getVersion(&version) != STATUS_SUCCESS) return "unknown";
  return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber);
}

// Despite its name this prints nothing: it returns the lines for PrintPeersBlock. An error means
// that Tailscale could not be asked; no error and no lines means that no peer was found.
PeerLines PrintPeerLines() {
  PeerLines result;
  const TailscaleStatus tailscale = QueryTailscaleStatus();
  if (!IsTailscaleReady(tailscale)) {
    result.error = tailscale.message.empty() ? "Could not query Tailscale." : tailscale.message;
    return result;
  }
  for (const TailnetPeer& peer : DiscoverPeers(tailscale.peers, nullptr)) {
    // The link is built from the DNS name, so a peer without one has nothing to offer here.
    if (peer.dns.empty()) continue;
    std::string details = peer.os.empty() ? "" : peer.os + ", ";
    details += "online";
    std::string path = peer.networkPath;
    // A path "direct" with 12 ms becomes "direct 12ms", and a latency alone "12ms". With the
    // system "windows" the details then read "windows, online, direct 12ms".
    if (peer.latencyMs) path += (path.empty() ? "" : " ") + std::to_string(*peer.latencyMs) + "ms";
    if (!path.empty()) details += ", " + path;
    result.lines.push_back((peer.name.empty() ? peer.dns : peer.name) + " (" + details + "): https://" + peer.dns +
                           ":7443");
  }
  return result;
}

// Titles the display by its name, then its id, then the plain word, and puts the known details in
// brackets behind it.
void PrintDisplayLine(JsonRef display) {
  std::string title = ReadJsonStringMember(display, "name", "");
  if (title.empty()) title = ReadJsonStringMember(display, "id", "");
  if (title.empty()) title = "Display";
  std::vector<std::string> parts;
  const std::int64_t width = ReadJsonInt64Member(display, "width", 0);
  const std::int64_t height = ReadJsonInt64Member(display, "height", 0);
  // Missing members read as 0, so a size shows only when both sides are known.
  if (width > 0 && height > 0) parts.push_back(std::to_string(width) + "x" + std::to_string(height));
  const std::int64_t pixelWidth = ReadJsonInt64Member(display, "pixelWidth", 0);
  const std::int64_t pixelHeight = ReadJsonInt64Member(display, "pixelHeight", 0);
  // The pixel size is printed only where it differs from the size above: 1920x1080 with 3840x2160
  // pixels adds "3840x2160 px", while equal sizes add nothing.
  if (pixelWidth > 0 && pixelHeight > 0 && (pixelWidth != width || pixelHeight != height)) {
    parts.push_back(std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight) + " px");
  }
  const double refresh = ReadJsonDoubleMember(display, "refreshRate", 0);
  // Rounded to whole numbers: 59.94 is shown as 60Hz.
  if (refresh > 0) parts.push_back(std::to_string(std::llround(refresh)) + "Hz");
  if (ReadJsonBoolMember(display, "primary", false)) parts.push_back("primary");
  if (ReadJsonBoolMember(display, "isVirtual", false)) parts.push_back("virtual");
  if (ReadJsonBoolMember(display, "hdr", false)) parts.push_back("HDR");
  const std::string gpu = ReadJsonStringMember(display, "gpu", "");
  if (!gpu.empty()) parts.push_back(gpu);
  if (parts.empty()) {
    std::printf("  - %s\n", title.c_str());
  } else {
    std::printf("  - %s (%s)\n", title.c_str(), Join(parts, ", ").c_str());
  }
}

// Lists what is known of a session in a fixed order and skips the rest. The id is a last resort,
// for a session that gives no other detail.
void PrintSessionLine(JsonRef session) {
  std::vector<std::string> parts;
  const std::int64_t width = ReadJsonInt64Member(session, "width", 0);
  const std::int64_t height = ReadJsonInt64Member(session, "height", 0);
  if (width > 0 && height > 0) parts.push_back(std::to_string(width) + "x" + std::to_string(height));
  const double fps = ReadJsonDoubleMember(session, "fps", 0);
  if (fps > 0) parts.push_back(std::to_string(std::llround(fps)) + "fps");
  // The encoder is preferred; the codec stands in when no encoder is named.
  std::string encoder = ReadJsonStringMember(session, "encoder", "");
  if (encoder.empty()) encoder = ReadJsonStringMember(session, "codec", "");
  if (!encoder.empty()) parts.push_back(encoder);
  for (const char* key : {"capture", "colorConvert"}) {
    const std::string value = ReadJsonStringMember(session, key, "");
    if (!value.empty()) parts.push_back(value);
  }
  const std::string path = ReadJsonStringMember(session, "networkPath", "");
  if (!path.empty()) {
    // The "direct" flag counts only when there is no network path, so one of the two is printed at
    // most.
    parts.push_back(path);
  } else if (ReadJsonBoolMember(session, "direct", false)) {
    parts.push_back("direct");
  }
  const std::string connection = ReadJsonStringMember(session, "connectionState", "");
  if (!connection.empty()) parts.push_back(connection);
  const std::string ice = ReadJsonStringMember(session, "iceState", "");
  // "connected" is the normal state and is left out; another one, such as "checking", appears as
  // "ice=checking".
  if (!ice.empty() && ice != "connected") parts.push_back("ice=" + ice);
  JsonRef frames = FindJsonMember(session, "framesEncoded");
  // Zero frames are printed, as they tell something about a session, while a missing count is not.
  if (IsJsonNumber(frames)) parts.push_back("frames=" + std::to_string(ReadJsonInt64(frames, 0)));
  if (!parts.empty()) {
    std::printf("  - %s\n", Join(parts, ", ").c_str());
    return;
  }
  const std::string id = ReadJsonStringMember(session, "id", "");
  std::printf("  - %s\n", id.empty() ? "active" : id.c_str());
}

// The actions are gathered before the first line is printed because the Status line near the top
// depends on them. The result is 0 even when action is required: the host did answer.
int PrintStatusReport(JsonRef status, bool withPeers) {
  const std::string url = ReadJsonStringMember(status, "url", "");
  const std::string networkError = ReadJsonStringMember(status, "networkError", "");
  JsonRef update = FindJsonMember(status, "update");
  std::string current = ReadJsonStringMember(update, "current", "");
  // The version is accepted under either of two keys, "current" first.
  if (current.empty()) current = ReadJsonStringMember(update, "currentVersion", "");
  const std::string available = ReadJsonStringMember(update, "available", "");
  JsonRef displays = FindJsonMember(status, "displays");
  JsonRef direct = FindJsonMember(status, "direct");
  const bool directEnabled = ReadJsonBoolMember(direct, "enabled", false);
  const std::string directError = ReadJsonStringMember(direct, "error", "");
  // When the status does not say whether Direct is listening, it is taken to be if it is enabled
  // and has no error.
  const bool listening = ReadJsonBoolMember(direct, "listening", directEnabled && directError.empty());
  const bool directReady = directEnabled && listening && directError.empty();

  std::vector<std::string> actions;
  // Either way in is enough: with Direct ready, a missing Tailscale URL calls for no action.
  if (url.empty() && !directReady) {
    // A Direct error is shown if Direct is enabled; otherwise the network error is, or the general
    // advice when there is none.
    if (!directEnabled || directError.empty()) {
      actions.push_back(networkError.empty() ? "Connect Tailscale and enable HTTPS on your tailnet." : networkError);
    } else {
      actions.push_back(directError);
    }
  }
  // Needed however the PC is reached, so a working URL without a display is still not "Ready".
  if (!IsNonEmptyArray(displays)) {
    actions.push_back("No active display detected. Connect or enable a display to share this PC.");
  }
  JsonRef sessions = FindJsonMember(status, "sessions");
  std::vector<std::string> hints;
  bool relayed = false;
  const std::vector<std::string> regions = RelayRegions(sessions, &relayed);
  // A hint does not change the status: a relayed session works, so the report can say "Ready" and
  // still carry this advice.
  if (relayed) {
    hints.push_back("Active session is relayed via DERP" +
                    (regions.empty() ? std::string() : " (" + Join(regions, ", ") + ")") +
                    ". Run `tailscale netcheck` and check proxy bypass (Tailscale app, 100.64.0.0/10, "
                    "fd7a:115c:a1e0::/48), IPv6, or router UPnP/NAT-PMP.");
  }

  std::printf("Device:   %s\n", ReadJsonStringMember(status, "name", "This PC").c_str());
  if (!current.empty()) {
    if (available.empty() || available == current) {
      std::printf("Version:  %s\n", current.c_str());
    } else {
      std::printf("Version:  %s (%s available; run `brindle update`)\n", current.c_str(), available.c_str());
    }
  }
  std::printf("Host:     %s\n", HostLine(status).c_str());
  std::printf("Status:   %s\n", actions.empty() ? "Ready" : "Action required");
  std::printf("URL:      %s\n", url.empty() ? "(unavailable)" : url.c_str());
  if (directEnabled) {
    std::printf("Direct:   enabled (port %d)\n", static_cast<int>(ReadJsonInt64Member(direct, "port", 7444)));
    PrintRedactedUrls(FindJsonMember(direct, "urls"));
  } else {
    std::printf("Direct:   disabled\n");
  }
  if (IsNonEmptyArray(displays)) {
    std::printf("Displays:\n");
    for (const JsonValue& display : displays->elements) PrintDisplayLine(display);
  } else {
    std::printf("Displays: none\n");
  }
  if (IsNonEmptyArray(sessions)) {
    std::printf("Sessions:\n");
    for (const JsonValue& session : sessions->elements) PrintSessionLine(session);
  } else {
    // Without a session list the plain connection count is shown instead, if it is above 0.
    const std::int64_t connections = ReadJsonInt64Member(status, "connections", 0);
    if (connections <= 0) {
      std::printf("Sessions: none\n");
    } else {
      std::printf("Sessions: %lld\n", static_cast<long long>(connections));
    }
  }
  const std::string lastError = ReadJsonStringMember(status, "lastSessionError", "");
  if (!lastError.empty()) std::printf("LastError: %s\n", lastError.c_str());
  // `start` leaves the peers out, which spares it the Tailscale query and the discovery.
  if (withPeers) PrintPeersBlock(stdout);
  if (!actions.empty()) {
    std::printf("\nAction required:\n");
    for (const std::string& action : actions) std::printf("  - %s\n", action.c_str());
  }
  if (!hints.empty()) {
    std::printf("\nHints:\n");
    for (const std::string& hint : hints) std::printf("  - %s\n", hint.c_str());
  }
  // The help link appears only when the report names an action or a hint.
  if (!actions.empty() || !hints.empty()) std::printf("\nHelp:     %s\n", TroubleshootingHelpUrl);
  std::fflush(stdout);
  return 0;
}

// Without a host everything goes to standard error and the result is 1, so a script can test for a
// running host. The peers are still listed, as they do not depend on it.
int CliStatus() {
  const JsonValue status = FetchHostStatus();
  if (HasJsonValue(status)) return PrintStatusReport(status, true);
  std::fprintf(stderr, "Status:   Not running\n");
  PrintPeersBlock(stderr);
  std::fprintf(stderr, "\nAction required:\n  - Brindle is not running. Run `brindle start`.\n");
  std::fflush(stderr);
  return 1;
}

}  // namespace brindle
