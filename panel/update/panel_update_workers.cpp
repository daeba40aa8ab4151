// The update check and install workers: the host does the work and the panel follows its state.
#include <algorithm>
#include <memory>
#include <thread>

#include "foundation/file_version.h"
#include "foundation/json_value.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/update/panel_update_flow.h"
#include "setup/update/update_download.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr ULONGLONG kInstallLimitMs = 600000;  // how long the host may take from acceptance to the end
constexpr DWORD kPollMs = 250;

// Ownership passes to the message only when posting succeeds; otherwise the pointer still holds
// the record and frees it on return.
template <typename Record>
void PostRecord(HWND window, UINT message, WPARAM wParam, std::unique_ptr<Record> record) {
  if (PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

// A missing "ok" or "updateAvailable" reads as false, and a missing version as this program's own.
// The download addresses and the hash stay empty, which is how OnCheckResult tells that this
// update cannot be installed without the host.
UpdateCheckResult ReadHostCheckReply(JsonRef reply) {
  UpdateCheckResult result;
  result.ok = ReadJsonBoolMember(reply, "ok", false);
  result.available = ReadJsonBoolMember(reply, "updateAvailable", false);
  result.currentVersion = ReadJsonStringMember(reply, "currentVersion", GetFileVersionString());
  result.error = ReadJsonStringMember(reply, "error", "");
  const JsonRef update = GetJsonMember(reply, "update");
  if (IsJsonObject(update)) {
    result.info.version = ReadJsonStringMember(update, "available", "");
    result.info.notes = ReadJsonStringMember(update, "notes", "");
  }
  return result;
}

// Follows the host's update state until it ends, fails or takes too long.
UpdateApplyResult FollowHostInstall(HWND window) {
  UpdateApplyResult outcome;
  const ULONGLONG accepted = GetTickCount64();
  // -1 equals no phase and no progress value, so the first state seen is posted.
  int lastPhase = -1;
  std::int64_t lastPermille = -1;
  bool installingSeen = false;
  while (GetTickCount64() - accepted < kInstallLimitMs) {
    // Waiting first puts the first reading about 250 ms after acceptance. That matters because
    // "idle" or "available" read before installing was seen ends the loop as a failure.
    Sleep(kPollMs);
    const JsonValue status = PingHostStatus();
    if (!HasJsonValue(status)) {
      // The installer stops the host: losing it once installing began is the success path.
      if (installingSeen) {
        outcome.ok = true;
      } else {
        outcome.error = "Lost connection to Brindle host during update.";
      }
      return outcome;
    }
    const JsonRef update = GetJsonValueMember(status, "update");
    const std::string state = ReadJsonStringMember(update, "state", "idle");
    if (state == "downloading") {
      const double progress = ReadJsonDoubleMember(update, "progress", 0);
      // Cut to whole thousandths and held in range, so 0.4256 becomes 425. Only a changed value is
      // posted, which spares the window a repaint on each poll.
      const std::int64_t permille = std::clamp<std::int64_t>(static_cast<std::int64_t>(progress * 1000), 0, 1000);
      if (lastPhase != 0 || permille != lastPermille) {
        PostMessageW(window, kUpdatePhaseMessage, 0, static_cast<LPARAM>(permille));
        lastPhase = 0;
        lastPermille = permille;
      }
    } else if (state == "verifying") {
      if (lastPhase != 1) PostMessageW(window, kUpdatePhaseMessage, 1, 1000);
      lastPhase = 1;
    } else if (state == "installing") {
      // The number sent with this phase and with verifying is not used by OnPhase, which sets the
      // progress to full for both.
      if (lastPhase != 2) PostMessageW(window, kUpdatePhaseMessage, 2, 1000);
      lastPhase = 2;
      installingSeen = true;
    } else if (state == "error") {
      outcome.error = ReadJsonStringMember(update, "error", "Update failed.");
      return outcome;
    } else if (state == "idle" || state == "available") {
      // The same state has two meanings: after installing was seen the host has finished, before
      // that the update ended without being applied. A state not named in this chain just keeps
      // the loop going until the time limit.
      if (installingSeen) {
        outcome.ok = true;
      } else {
        outcome.error = "Update did not complete.";
      }
      return outcome;
    }
  }
  outcome.error = "Update timed out.";
  return outcome;
}

// Tests the same two fields as HasDownloadData in the panel's flow; the two should change
// together.
bool Installable(const UpdateInfo& info) { return !info.urls.empty() && !info.sha256.empty(); }

// No host: the remembered update (else a fresh forced check) is downloaded and applied here.
UpdateApplyResult InstallWithoutHost(HWND window, const PanelInstallRequest& request) {
  std::optional<UpdateInfo> info = request.remembered;
  if (!info || !Installable(*info)) {
    const UpdateCheckResult check = CheckUpdateManifest(request.language, true, "");
    if (!check.ok || !check.available) {
      // An empty error means the check itself worked but found nothing to install.
      return {.ok = false, .error = check.error.empty() ? "No update available." : check.error};
    }
    info = check.info;
  }
  // The callbacks post the same messages as FollowHostInstall, so the panel shows both ways of
  // installing alike. They hold the window handle by value.
  return DownloadAndApplyUpdate(
      *info, true, static_cast<int>(request.panelPid), [window](UpdatePhase phase) { PostUpdatePhase(window, phase); },
      [window](double fraction) { PostUpdateProgress(window, fraction); });
}

}  // namespace

// For phase 0 the zero is read as progress and starts the bar at the beginning.
void PostUpdatePhase(HWND window, int phase) { PostMessageW(window, kUpdatePhaseMessage, phase, 0); }

// Progress travels as phase 0, so a call after the download would put the shown state back to
// "downloading".
void PostUpdateProgress(HWND window, double fraction) {
  const double permille = std::clamp(fraction * 1000, 0.0, 1000.0);
  PostMessageW(window, kUpdatePhaseMessage, 0, static_cast<LPARAM>(permille));
}

// Tells three cases apart: a reply is read, a host that answered without a usable reply gives an
// error, and only when no host answered does the panel check by itself. A host's failure is thus
// reported and not hidden by a second check.
void PanelUpdateCheckWorker(HWND window, std::string language, bool explicitCheck, std::string skippedVersion) {
  bool answered = false;
  const JsonValue reply = RequestHostUpdateCheck(explicitCheck, &answered);
  auto result = std::make_unique<UpdateCheckResult>();
  if (HasJsonValue(reply)) {
    *result = ReadHostCheckReply(reply);
  } else if (answered) {
    result->currentVersion = GetFileVersionString();
    result->error = "Host update check failed.";
  } else {
    // No host: the panel reads the manifest itself.
    *result = CheckUpdateManifest(language, explicitCheck, skippedVersion);
  }
  // The number in wParam tells OnPanelUpdateMessage whether the user asked for this check, and so
  // whether to show a message box.
  PostRecord(window, kUpdateCheckMessage, explicitCheck ? 1 : 0, std::move(result));
}

void PanelUpdateInstallWorker(HWND window, PanelInstallRequest request) {
  bool answered = false;
  const JsonValue reply = RequestHostUpdateInstall(request.panelPid, &answered);
  auto outcome = std::make_unique<UpdateApplyResult>();
  // The content of the reply is not examined: its presence means the host took the request, and
  // the outcome is learned by following the host's state.
  if (HasJsonValue(reply)) {
    *outcome = FollowHostInstall(window);
  } else if (answered) {
    outcome->error = "No update available.";
  } else {
    *outcome = InstallWithoutHost(window, request);
  }
  // Every path ends here. This message clears updateInstallRunning, and while that flag is set
  // neither a check nor an installation can start.
  PostRecord(window, kUpdateApplyMessage, 0, std::move(outcome));
}

}  // namespace brindle
