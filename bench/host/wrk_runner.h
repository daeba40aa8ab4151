// wrk as the load of the HTTP benchmarks, on cores of its own, and the CPU time the servers under
// it spend. The servers' cores and the client's come from BRINDLE_BENCH_SERVER_CPUS and
// BRINDLE_BENCH_CLIENT_CPUS (taskset lists, by default "0-3" and "4-7"); bench/http-bench.sh
// starts the benchmark on the server cores.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct WrkResult {
  double requestsPerSecond = 0;
  double p99Ms = 0;
  double requests = 0;
  double clientCpuSeconds = 0;  // wrk's own: whether the load generator was the limit
  bool ok = false;
  std::string output;  // wrk's own report, for a failed run
};

std::string ServerCpus();
// Seconds of one wrk run and rounds of each comparison: BRINDLE_BENCH_SECONDS and
// BRINDLE_BENCH_ROUNDS when set (longer and more runs on a busy machine), else the fallbacks.
int RunSeconds(int fallback);
int Rounds(int fallback);
std::string ClientCpus();
// Number of cores in a taskset list such as "0-3,8".
int CpuCount(const std::string& list);

// Keep-alive GETs of the URL at `connections` for `seconds`, with as many wrk threads as the
// client has cores (at most one per connection). `headers` are extra "-H" arguments. A reply may
// take up to 10 s before wrk counts it as an error (its own default, 2 s, is reached on a loaded
// machine by either server).
WrkResult RunWrk(const std::string& url, int connections, int seconds, const std::string& headers = "");

// CPU seconds (user and system) this process has used.
double OwnCpuSeconds();
// CPU seconds of the processes, read from /proc.
double ProcessCpuSeconds(const std::vector<int>& pids);
// Context switches (voluntary and forced) of this process's threads, those ended included, and
// of the processes (single-threaded ones, such as nginx's workers), read from /proc: with
// the requests served they show how often a server sleeps and wakes per request.
double OwnContextSwitches();
double ProcessContextSwitches(const std::vector<int>& pids);
// The process and its children (nginx's master and workers).
std::vector<int> ProcessAndChildren(int pid);

}  // namespace bench
