/*
 * Runs wrk against a URL and turns its text report into numbers, and reads CPU time and context
 * switches from the kernel so that a benchmark can relate them to the requests served. The
 * counters are running totals: a caller reads them before and after a run and takes the
 * difference, as RunWrk does for wrk's own CPU time. Environment variables choose the cores, run
 * length and rounds, with fallbacks where they are unset.
 */
#include "bench/host/wrk_runner.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "tests/rtc/command_output.h"

namespace bench {
namespace {

std::string Variable(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

double ToMilliseconds(const std::string& value) {
  const double number = std::atof(value.c_str());
  // Plain seconds come last because "us" and "ms" also end in "s": "850.00us" gives 0.85, "1.20s"
  // gives 1200.
  if (value.find("us") != std::string::npos) return number / 1000;
  if (value.find("ms") != std::string::npos) return number;
  return number * 1000;  // "s"
}

double ClockTicksPerSecond() {
  // Static, so getconf is started once per process and not at each reading.
  static const double ticks = [] {
    const double value = std::atof(CommandOutput("getconf CLK_TCK").c_str());
    return value > 0 ? value : 100;
  }();
  return ticks;
}

// Fields `first` and `first + 1` of /proc/<pid>/stat (14: utime and stime; 16: the same of the
// children waited for), in clock ticks.
double ProcessTicks(const std::string& pid, int first = 14) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The process name sits in parentheses and may itself hold spaces or ")", so fields are counted
  // from the last ")".
  const std::size_t afterName = text.rfind(')');
  if (afterName == std::string::npos) return 0;
  std::istringstream fields(text.substr(afterName + 2));
  std::string field;
  double ticks = 0;
  // The text after the name starts at field 3, the state; with `first` 14 the loop adds fields 14
  // and 15, then stops.
  for (int index = 3; fields >> field && index <= first + 1; ++index) {
    if (index == first || index == first + 1) ticks += std::atof(field.c_str());
  }
  return ticks;
}

int PositiveVariable(const char* name, int fallback) {
  // Text that is not a number reads as 0 and so takes the fallback, as do zero and negative
  // values.
  const int value = std::atoi(Variable(name, "0").c_str());
  return value > 0 ? value : fallback;
}

}  // namespace

std::string ServerCpus() { return Variable("BRINDLE_BENCH_SERVER_CPUS", "0-3"); }
std::string ClientCpus() { return Variable("BRINDLE_BENCH_CLIENT_CPUS", "4-7"); }
int RunSeconds(int fallback) { return PositiveVariable("BRINDLE_BENCH_SECONDS", fallback); }
int Rounds(int fallback) { return PositiveVariable("BRINDLE_BENCH_ROUNDS", fallback); }

int CpuCount(const std::string& list) {
  int count = 0;
  std::istringstream parts(list);
  std::string part;
  while (std::getline(parts, part, ',')) {
    const std::size_t dash = part.find('-');
    // A range counts both ends: "0-3,8" gives 4 + 1 = 5.
    count += dash == std::string::npos ? 1 : std::atoi(part.c_str() + dash + 1) - std::atoi(part.c_str()) + 1;
  }
  return std::max(count, 1);
}

WrkResult RunWrk(const std::string& url, int connections, int seconds, const std::string& headers) {
  // wrk refuses more threads than connections: on cores 4-7, 1 connection gets 1 thread and 64 get
  // 4.
  const int threads = std::min(connections, CpuCount(ClientCpus()));
  // wrk is a child waited for: its CPU time shows up among this process's children's.
  const double clientTicksBefore = ProcessTicks("self", 16);
  const std::string output =
      CommandOutput("taskset -c " + ClientCpus() + " wrk --latency --timeout 10s -t" + std::to_string(threads) + " -c" +
                    std::to_string(connections) + " -d" + std::to_string(seconds) + "s " + headers + " " + url);
  WrkResult result;
  result.output = output;
  result.clientCpuSeconds = (ProcessTicks("self", 16) - clientTicksBefore) / ClockTicksPerSecond();
  const std::size_t rps = output.find("Requests/sec:");
  const std::size_t p99 = output.find(" 99%");
  const std::size_t total = output.find(" requests in ");
  // A report with a missing figure, refused replies or socket errors yields no rates; the caller
  // still gets the output to print.
  if (rps == std::string::npos || p99 == std::string::npos || total == std::string::npos ||
      output.find("Non-2xx") != std::string::npos || output.find("Socket errors") != std::string::npos) {
    return result;
  }
  result.requestsPerSecond = std::atof(output.c_str() + rps + 13);
  const std::size_t start = output.find_first_not_of(' ', p99 + 4);
  result.p99Ms = ToMilliseconds(output.substr(start, output.find('\n', start) - start));
  // The total opens its line, before " requests in ", so the number is read from the preceding
  // line break.
  const std::size_t lineStart = output.rfind('\n', total);
  result.requests = std::atof(output.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
  result.ok = result.requests > 0;
  return result;
}

double OwnCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double ProcessCpuSeconds(const std::vector<int>& pids) {
  double ticks = 0;
  for (const int pid : pids) ticks += ProcessTicks(std::to_string(pid));
  return ticks / ClockTicksPerSecond();
}

double OwnContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Voluntary switches (the thread slept) plus involuntary ones (it was preempted), over all
  // threads of this process.
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

double ProcessContextSwitches(const std::vector<int>& pids) {
  double switches = 0;
  for (const int pid : pids) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      // Matches both the voluntary and the nonvoluntary line, so the sum is comparable with
      // OwnContextSwitches.
      if (line.find("ctxt_switches:") != std::string::npos) {
        switches += std::atof(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return switches;
}

std::vector<int> ProcessAndChildren(int pid) {
  std::vector<int> pids{pid};
  // Direct children only, which covers an nginx master and its workers; if the list can't be read,
  // the result is `pid` alone.
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child = 0; children >> child;) pids.push_back(child);
  return pids;
}

}  // namespace bench
