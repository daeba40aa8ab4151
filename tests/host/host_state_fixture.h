// The host state RunHost owns, as locals a test can set, and the HostApiContext over them.
#pragma once

#include "host/host_api_context.h"

namespace brindle::test {

struct HostStateFixture {
  bool displayControlEnabled = true;
  std::u16string webRoot;
  LocalRequestCheck isLocalRequest = [](const HttpRequest& request) {
    return IsLocalRequest(request, "127.0.0.1:17581", 17581, nullptr);
  };
  std::mutex hostMutex;
  TailnetStatus tailnetStatus;
  DirectNetworkSettings directSettings;
  std::string directError;
  std::string lastSessionError;
  std::uint64_t lastSessionErrorAt = 0;
  bool displayModesDirty = true;
  std::optional<std::chrono::steady_clock::time_point> idleSince;
  HostApiContext context{displayControlEnabled, webRoot,           isLocalRequest,   hostMutex,
                         tailnetStatus,         directSettings,    directError,      lastSessionError,
                         lastSessionErrorAt,    displayModesDirty, idleSince};
};

}  // namespace brindle::test
