// Keeps the host's TailnetStatus fresh: asks Tailscale for its status, publishes the host on
// the tailnet when it is ready, and stores the result under hostMutex. Runs on the maintenance
// thread; the Tailscale commands run without any lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "network/tailscale_status.h"

namespace brindle {

// One status query followed, when ready, by the serve step; the state of the combined result.
using TailnetQuery = std::function<TailscaleStatus()>;

struct TailnetRefreshContext {
  std::mutex& hostMutex;
  TailnetStatus& tailnetStatus;
  const std::atomic<bool>& stopFlag;
  TailnetQuery queryTailnetAndServe;
};

// QueryTailscaleStatus, then, when ready, the serve step; a serve failure without a state of its
// own reads as one the user must act on.
TailscaleStatus QueryTailnetAndServe();
void RefreshTailnetStatus(const TailnetRefreshContext& context);

}  // namespace brindle
