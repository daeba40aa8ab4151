// Wake-on-LAN of an offline device row, asked of the host on a worker thread.
#include <memory>
#include <thread>

#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {

void StartPeerWake(int row) {
  if (row < 0 || row >= PanelPeerCount()) return;
  const PanelPeer& peer = GetPanelPeer(row);
  if (peer.available || !peer.canWake) return;
  PanelState& panel = Panel();
  const std::u16string key = PeerRowKey(peer);
  if (panel.wakingPeers.contains(key)) return;
  panel.wakingPeers.insert(key);
  panel.wakeResults.erase(key);
  InvalidatePanelControl(FirstPeerRow + row);
  const std::string target = !peer.id.empty() ? peer.id : !peer.dns.empty() ? WideToUtf8(peer.dns) : peer.mac;
  std::thread(WakeWorker, panel.window, key, target, panel.status.language).detach();
}

void WakeWorker(HWND window, std::u16string key, std::string target, std::string language) {
  const PanelWakeReply reply = RequestPeerWake(target);
  auto record = std::make_unique<WakeResultRecord>();
  record->key = std::move(key);
  record->ok = reply.ok;
  if (reply.ok) {
    const std::u16string host = reply.via.empty() ? LocalizedString(language, 10) : Utf8ToWide(reply.via);
    record->message = ReplaceAll(LocalizedString(language, 79), u"{host}", host);
  } else {
    // The host's wake route says so when no online Brindle device can send the packet.
    const bool noRelay = reply.error.find("no online Brindle peer") != std::string::npos ||
                         reply.error.find("Not on ") != std::string::npos;
    record->message = LocalizedString(language, noRelay ? 80 : 81);
  }
  if (PostMessageW(window, kWakeResultMessage, 0, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

}  // namespace brindle
