// Opening addresses for the panel: a device in a browser app window (Chrome, else the default
// https handler), the troubleshooting and console pages, and finding a device's window that is
// already open.
#pragma once

#include <string>

#include "panel/host_client/panel_records.h"

namespace brindle {

// The product's documentation and Tailscale's DNS page (the assistants' help page is
// TroubleshootingHelpUrl, panel/troubleshooting_text.h): outside this system, so reserved names (RFC 6761) until a
// build is given the real ones.
inline constexpr char16_t kTailscaleDnsAdminUrl[] = u"https://login.tailscale.invalid/admin/dns";
inline constexpr char16_t kProductDocsBaseUrl[] = u"https://www.brindle.invalid";

// True when a program was started for the address.
bool OpenUrlInBrowser(const std::u16string& url, bool appWindow);
// Chrome from App Paths (HKLM, then HKCU) or its usual folders; empty when absent.
std::u16string FindChromeExecutable();
// Brings forward a top-level window titled "<name> · ...Brindle..." (not the panel's own).
bool FocusExistingPeerWindow(const PanelPeer& peer);
void OpenPeer(int row);
void OpenTroubleshootingDocs();

}  // namespace brindle
