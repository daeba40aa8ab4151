// The machine model's service registry: the folder "services" holds one folder per service,
// named in lower case. Its files:
//   process-id      the process that runs the service (absent while it is stopped)
//   config          the configuration, one "key=value" line each (UTF-8)
//   status          the last status the service reported: "state controls exit-code wait-hint pid"
//   status-history  every reported status, one line each, oldest first
//   dispatcher      the process id of the service's connected dispatcher
//   control.sock    the dispatcher's control socket
//   delete-pending  present once DeleteService marked it
//   .holders        every open service handle keeps a shared lock on it
// A service registered without a configuration (a stand-in of an outside program) runs while
// its recorded process is alive.
#pragma once

#include <optional>
#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

bool RegisterService(const std::u16string& name);
// Records (pid > 0) or clears (0) the process that runs the service.
bool SetServiceProcess(const std::u16string& name, DWORD pid);
bool IsServiceRegistered(const std::u16string& name);
// The recorded process while it is alive; nothing when stopped.
std::optional<DWORD> RunningServiceProcess(const std::u16string& name);

struct ServiceConfig {
  DWORD serviceType = 0;
  DWORD startType = 0;
  DWORD errorControl = 0;
  std::u16string binaryPath;
  std::u16string dependencies;  // Names separated by '/'.
  std::u16string displayName;
  std::u16string description;
};

std::optional<ServiceConfig> ReadServiceConfig(const std::u16string& name);
bool WriteServiceConfig(const std::u16string& name, const ServiceConfig& config);

struct ReportedServiceStatus {
  DWORD state = 1;  // SERVICE_STOPPED
  DWORD controls = 0;
  DWORD exitCode = 0;
  DWORD waitHint = 0;
  DWORD pid = 0;
};

std::optional<ReportedServiceStatus> ReadReportedStatus(const std::u16string& name);
// Stores the status and appends it to the history.
bool WriteReportedStatus(const std::u16string& name, const ReportedServiceStatus& status, bool appendHistory);

// The folder of the service, for the dispatcher's files.
std::string ServiceFolderPath(const std::u16string& name);
bool IsMarkedForDelete(const std::u16string& name);
bool MarkForDelete(const std::u16string& name);
// Removes a service marked for deletion once it is stopped and no handle holds it; called after
// a handle closes and after the service stops.
void RemoveIfDeletable(const std::u16string& name);
// Takes a shared hold on the service for one handle; the descriptor to close, or -1.
int HoldService(const std::u16string& name);

// Sends SERVICE_CONTROL_SESSIONCHANGE with the event type and session to every running service
// that accepts it, as the control manager does when the console changes hands.
void NotifyConsoleSessionChange(DWORD eventType, DWORD sessionId);

}  // namespace brindle::platform
