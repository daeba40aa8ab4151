/*
 * Fetches and sends host data away from the UI thread. A starter tests its guard, raises a running
 * mark where it has one, and gives a detached thread copies of the window handle and inputs, so
 * this code reads the panel state on the starting thread only. The thread calls the host client
 * and hands the outcome back through PostRecord. The marks are raised here but not lowered, so a
 * starter stays shut until other code clears its mark.
 */
#include "panel/host_client/panel_workers.h"

#include <memory>
#include <thread>

#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/panel_state.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kMaxProgressiveRounds = 32;

// Posts the record; frees it when the window is gone.
template <typename Record>
void PostRecord(HWND window, UINT message, WPARAM wParam, std::unique_ptr<Record> record) {
  // Ownership passes only once the post has succeeded; otherwise the unique_ptr still holds the
  // record and frees it on return. A null record posts an lParam of 0.
  if (PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

std::unique_ptr<std::u16string> ErrorRecord(const std::optional<std::string>& error) {
  if (!error) return nullptr;
  return std::make_unique<std::u16string>(Utf8ToWide(*error));
}

bool Minimized() { return Panel().window == nullptr || IsIconic(Panel().window); }

}  // namespace

void RequestStatusRefresh() {
  PanelState& panel = Panel();
  // This test comes before the exchange below, so a launch value still waiting is kept for a later
  // call.
  if (panel.statusWorkerRunning || Minimized()) return;
  const std::optional<bool> launchAtLogin = std::exchange(panel.pendingLaunchAtLogin, std::nullopt);
  panel.statusWorkerRunning = true;
  std::thread([window = panel.window, launchAtLogin] {
    auto status = std::make_unique<PanelStatus>(FetchPanelStatus(launchAtLogin));
    PostRecord(window, kStatusResultMessage, launchAtLogin ? 1 : 0, std::move(status));
  }).detach();
}

void PeersWorker(HWND window, bool progressive) {
  std::size_t seen = 0;
  for (int rounds = 0;;) {
    if (!IsWindow(window)) return;
    std::optional<PeersResult> result = FetchPeers(progressive, seen);
    if (!result) {
      PostRecord(window, kPeersRoundMessage, 1, std::make_unique<PeersRoundRecord>());
      return;
    }
    const bool final = !progressive || result->complete;
    // Counted before the move below empties the list; the next FetchPeers call gets this number.
    seen = result->peers.size();
    PostRecord(window, kPeersRoundMessage, final ? 1 : 0,
               std::make_unique<PeersRoundRecord>(PeersRoundRecord{std::move(result->peers)}));
    if (final) return;
    if (++rounds >= kMaxProgressiveRounds) {
      // After 32 rounds without completion an extra, empty record closes the run with wParam 1, as
      // a failed fetch does.
      PostRecord(window, kPeersRoundMessage, 1, std::make_unique<PeersRoundRecord>());
      return;
    }
  }
}

void RequestPeersRefresh(bool fromTimer) {
  PanelState& panel = Panel();
  if (panel.peersWorkerRunning || Minimized()) return;
  if (fromTimer && panel.status.url.empty() && panel.status.direct.enabled) return;
  panel.peersWorkerRunning = true;
  // An empty peer list asks for progressive rounds; otherwise the worker fetches once.
  std::thread(PeersWorker, panel.window, panel.peers.empty()).detach();
}

void RequestDirectToggle() {
  PanelState& panel = Panel();
  if (panel.directToggleRunning || !panel.pendingDirectEnabled) return;
  const bool enabled = *std::exchange(panel.pendingDirectEnabled, std::nullopt);
  panel.directToggleRunning = true;
  JsonValue body = MakeJsonObject();
  SetJsonBoolMember(body, "enabled", enabled);
  std::thread([window = panel.window, enabled, text = SerializeJson(body, false)] {
    PostRecord(window, kDirectToggleResultMessage, enabled ? 1 : 0, ErrorRecord(PostDirectSettings(text)));
  }).detach();
}

void PostDirectSettingsAsync(const std::string& body) {
  std::thread([window = Panel().window, body] {
    PostRecord(window, kDirectSettingsResultMessage, 0, ErrorRecord(PostDirectSettings(body)));
  }).detach();
}

}  // namespace brindle
