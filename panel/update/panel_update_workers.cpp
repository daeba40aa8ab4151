// The update check and install workers: the host does the work and the panel follows its state.
#include <algorithm>
#include <memory>
#include <thread>

#include "foundation/file_version.h"
#include "foundation/json_value.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr ULONGLONG kInstallLimitMs = 600000;  // how long the host may take from acceptance to the end
constexpr DWORD kPollMs = 250;

template <typename Record>
void PostRecord(HWND window, UINT message, WPARAM wParam, std::unique_ptr<Record> record) {
  if (PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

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
PanelUpdateOutcome FollowHostInstall(HWND window) {
  PanelUpdateOutcome outcome;
  const ULONGLONG accepted = GetTickCount64();
  int lastPhase = -1;
  std::int64_t lastPermille = -1;
  bool installingSeen = false;
  while (GetTickCount64() - accepted < kInstallLimitMs) {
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
      if (lastPhase != 2) PostMessageW(window, kUpdatePhaseMessage, 2, 1000);
      lastPhase = 2;
      installingSeen = true;
    } else if (state == "error") {
      outcome.error = ReadJsonStringMember(update, "error", "Update failed.");
      return outcome;
    } else if (state == "idle" || state == "available") {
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

}  // namespace

void PostUpdatePhase(HWND window, int phase) { PostMessageW(window, kUpdatePhaseMessage, phase, 0); }

void PostUpdateProgress(HWND window, double fraction) {
  const double permille = std::clamp(fraction * 1000, 0.0, 1000.0);
  PostMessageW(window, kUpdatePhaseMessage, 0, static_cast<LPARAM>(permille));
}

void PanelUpdateCheckWorker(HWND window, bool explicitCheck) {
  bool answered = false;
  const JsonValue reply = RequestHostUpdateCheck(explicitCheck, &answered);
  auto result = std::make_unique<UpdateCheckResult>();
  if (HasJsonValue(reply)) {
    *result = ReadHostCheckReply(reply);
  } else {
    result->currentVersion = GetFileVersionString();
    result->error = answered ? "Host update check failed." : "Brindle host is not running.";
  }
  PostRecord(window, kUpdateCheckMessage, explicitCheck ? 1 : 0, std::move(result));
}

void PanelUpdateInstallWorker(HWND window, std::uint32_t panelPid) {
  bool answered = false;
  const JsonValue reply = RequestHostUpdateInstall(panelPid, &answered);
  auto outcome = std::make_unique<PanelUpdateOutcome>();
  if (HasJsonValue(reply)) {
    *outcome = FollowHostInstall(window);
  } else {
    outcome->error = answered ? "No update available." : "Brindle host is not running.";
  }
  PostRecord(window, kUpdateApplyMessage, 0, std::move(outcome));
}

}  // namespace brindle
