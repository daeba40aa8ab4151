// The panel's client of the host's loopback API. Each call opens its own WinHTTP session and
// connection to 127.0.0.1 on LocalHostPort, sends one request and closes everything; calls run on
// worker threads (LocalHostPort and QueryServiceInstalled also on the UI thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json_value.h"
#include "panel/host_client/panel_records.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {

constexpr std::uint16_t kDefaultHostPort = 17581;

// BRINDLE_PANEL_PORT when it is a whole decimal number from 1024 to 65535, else 17581; read once.
std::uint16_t LocalHostPort();
// The same rule, read now.
std::uint16_t HostPortFromEnvironment();
bool IsCustomHostPort();
// Whether the Windows service (remote unlock) is installed; false with a custom host port.
bool QueryServiceInstalled();

// GET (empty body) or POST of a JSON body on an open connection, with the Origin and Content-Type
// headers, redirects never followed. The parsed reply of a 200, else empty with errorOut set to
// "host unavailable", "host request failed" or "invalid response".
JsonValue HostApiRequest(HINTERNET connection, const std::string& path, const std::string& body,
                         std::string* errorOut);

PanelStatus FetchPanelStatus(std::optional<bool> launchAtLogin);
// Nothing on success, else the error text.
std::optional<std::string> PostDirectSettings(const std::string& body);
std::optional<PeersResult> FetchPeers(bool progressive, std::size_t seen);
PanelWakeReply RequestPeerWake(const std::string& target);
JsonValue PingHostStatus();
JsonValue RequestHostUpdateCheck(bool manual, bool* answeredOut);
JsonValue RequestHostUpdateInstall(std::uint32_t panelPid, bool* answeredOut);

// One entry of GET "/api/peers"; nothing when its dns is unusable and it has no id.
std::optional<PanelPeer> ReadPeerEntry(JsonRef entry);
// A status snapshot from the JSON of GET "/api/status", over the defaults in `status`.
void ReadPanelStatus(JsonRef root, PanelStatus& status);

}  // namespace brindle
