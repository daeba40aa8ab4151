// GET "/api/status" on the loopback server, whose gate and status ask whether each connection
// comes from the Tailscale service, against the same server with a check that answers "no" at
// once; with 200 and with 2,000 idle processes (holding descriptors) started beside it. Measured
// with wrk on keep-alive connections (1 and 8), and with a new connection for every request
// (where each connection's owner is found once), the two servers in turns, three rounds each.
// Counters: requests per second of both and the cost ratio (unchecked rate / checked rate; 1.0
// means the check costs nothing). BM_StatusPairedWithPeerCheck asks both servers in strict
// alternation from the same client threads, which a busy machine's load cannot tell apart;
// BM_PeerCheckCall times the check alone. Run through bench/http-bench.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/host/idle_processes.h"
#include "bench/host/wrk_runner.h"
#include "host/host_routes.h"
#include "host/http/request_gates.h"
#include "host/tailscaled_peer.h"
#include "platform/base/path_mapping.h"
#include "tests/host/host_state_fixture.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"

namespace {

namespace fs = std::filesystem;

const int kSeconds = bench::RunSeconds(2);
const int kRounds = bench::Rounds(3);
constexpr int kFreshConnections = 300;
constexpr int kPairedRequests = 2000;  // per server and measurement, spread over the client threads
constexpr char kLocalHost[] = "127.0.0.1:17581";

// One loopback server with the host's gate and routes over a state of its own.
class StatusServer {
 public:
  StatusServer(const fs::path& web, bool checked) {
    state_.webRoot = brindle::platform::WindowsPathFromLinux(web.string());
    const brindle::TailscaledPeerCheck check =
        checked ? brindle::TailscaledPeerCheck(brindle::IsTailscaledPeer) : [](int, int) { return false; };
    state_.isLocalRequest = [this, check](const brindle::HttpRequest& request) {
      return brindle::IsLocalRequest(request, kLocalHost, port_, check);
    };
    brindle::RegisterHostRoutes(server_, state_.context, false);
    port_ = server_.Listen("127.0.0.1", 0);
    brindle::InstallTailnetGate(server_, brindle::TailnetGateContext{state_.isLocalRequest, port_, &state_.hostMutex,
                                                                     &state_.tailnetStatus, check});
    runner_ = std::thread([this] { server_.Run(); });
  }
  ~StatusServer() {
    server_.Stop();
    runner_.join();
  }
  int port() const { return port_; }

 private:
  brindle::test::HostStateFixture state_;
  brindle::HttpServer server_;
  int port_ = -1;
  std::thread runner_;
};

class Fixture {
 public:
  Fixture() {
    root_ = fs::temp_directory_path() / ("brindle-status-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "Web");
    fs::create_directories(root_ / "machine");
    std::ofstream(root_ / "Web" / "index.html") << "<html><script></script></html>";
    setenv("BRINDLE_MACHINE_ROOT", (root_ / "machine").c_str(), 1);  // no service registry of the user's
    checked_ = std::make_unique<StatusServer>(root_ / "Web", true);
    unchecked_ = std::make_unique<StatusServer>(root_ / "Web", false);
  }
  ~Fixture() {
    checked_.reset();
    unchecked_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  int CheckedPort() const { return checked_->port(); }
  int UncheckedPort() const { return unchecked_->port(); }

 private:
  fs::path root_;
  std::unique_ptr<StatusServer> checked_;
  std::unique_ptr<StatusServer> unchecked_;
};

Fixture* gFixture = nullptr;

std::string StatusUrl(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/api/status"; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Requests per second with a new connection for each.
double FreshConnectionRate(int port) {
  const std::string request = "GET /api/status HTTP/1.1\r\nHost: " + std::string(kLocalHost) +
                              "\r\nConnection: close\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFreshConnections; ++i) {
    if (brindle::test::Exchange(port, request).rfind("HTTP/1.1 200 ", 0) != 0) return 0;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return kFreshConnections / elapsed.count();
}

// Every round on its own line: on a shared machine the spread says as much as the median.
void PrintRound(const benchmark::State& state, const std::string& what, int round, double checked, double unchecked) {
  std::fprintf(stderr, "%lld processes, %s, round %d: checked %.0f rps, unchecked %.0f rps, cost %.3f\n",
               static_cast<long long>(state.range(0)), what.c_str(), round + 1, checked, unchecked,
               checked > 0 ? unchecked / checked : 0);
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& checked,
            const std::vector<double>& unchecked) {
  const double ours = Median(checked);
  const double without = Median(unchecked);
  state.counters[name + "_rps"] = ours;
  state.counters[name + "_unchecked_rps"] = without;
  state.counters[name + "_cost"] = ours > 0 ? without / ours : 0;
}

void BM_StatusWithPeerCheck(benchmark::State& state) {
  if (CommandOutput("wrk --version").find("wrk") == std::string::npos) {
    state.SkipWithError("wrk is missing: run bench/http-bench.sh");
    return;
  }
  const bench::IdleProcesses idle(static_cast<int>(state.range(0)));
  state.counters["processes"] = bench::ProcessCount();
  const std::string host = "-H 'Host: " + std::string(kLocalHost) + "'";
  for (auto _ : state) {
    for (const int connections : {1, 8}) {
      std::vector<double> checked;
      std::vector<double> unchecked;
      for (int round = 0; round < kRounds; ++round) {
        checked.push_back(bench::RunWrk(StatusUrl(gFixture->CheckedPort()), connections, kSeconds, host).requestsPerSecond);
        unchecked.push_back(
            bench::RunWrk(StatusUrl(gFixture->UncheckedPort()), connections, kSeconds, host).requestsPerSecond);
        PrintRound(state, "keep-alive c=" + std::to_string(connections), round, checked.back(), unchecked.back());
      }
      Report(state, "keepalive" + std::to_string(connections), checked, unchecked);
    }
    std::vector<double> checked;
    std::vector<double> unchecked;
    for (int round = 0; round < kRounds; ++round) {
      checked.push_back(FreshConnectionRate(gFixture->CheckedPort()));
      unchecked.push_back(FreshConnectionRate(gFixture->UncheckedPort()));
      PrintRound(state, "new connections", round, checked.back(), unchecked.back());
    }
    Report(state, "fresh", checked, unchecked);
  }
}

// Both servers asked in strict alternation by the same client threads, each request timed: both
// see the same moments of a shared machine's load, which separate runs of a few seconds do not.
// `fresh`: a new connection for every request. Cost: the checked requests' total time over the
// unchecked ones'.
double PairedCost(int threads, bool fresh) {
  const std::string request =
      "GET /api/status HTTP/1.1\r\nHost: " + std::string(kLocalHost) + (fresh ? "\r\nConnection: close" : "") + "\r\n\r\n";
  const int ports[2] = {gFixture->CheckedPort(), gFixture->UncheckedPort()};
  std::vector<std::array<double, 2>> seconds(threads, {0, 0});
  std::vector<bool> failed(threads, false);
  const int requests = (fresh ? kFreshConnections : kPairedRequests) / threads;
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      std::unique_ptr<brindle::test::RawClient> kept[2];
      for (int i = 0; i < 2 * requests && !failed[t]; ++i) {
        const int side = (i + t) % 2;  // half the threads start with each server
        const auto start = std::chrono::steady_clock::now();
        if (fresh || !kept[side]) kept[side] = std::make_unique<brindle::test::RawClient>(ports[side]);
        const bool ok = kept[side]->Send(request) && kept[side]->ReadResponse().rfind("HTTP/1.1 200 ", 0) == 0;
        seconds[t][side] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) failed[t] = true;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  double checked = 0;
  double unchecked = 0;
  for (int t = 0; t < threads; ++t) {
    if (failed[t]) return 0;
    checked += seconds[t][0];
    unchecked += seconds[t][1];
  }
  return unchecked > 0 ? checked / unchecked : 0;
}

void BM_StatusPairedWithPeerCheck(benchmark::State& state) {
  const bench::IdleProcesses idle(static_cast<int>(state.range(0)));
  state.counters["processes"] = bench::ProcessCount();
  for (auto _ : state) {
    for (const auto& [name, threads, fresh] :
         {std::tuple{"keepalive1", 1, false}, {"keepalive8", 8, false}, {"fresh1", 1, true}}) {
      std::vector<double> costs;
      for (int round = 0; round < kRounds; ++round) {
        costs.push_back(PairedCost(threads, fresh));
        std::fprintf(stderr, "%lld processes, paired %s, round %d: cost %.3f\n",
                     static_cast<long long>(state.range(0)), name, round + 1, costs.back());
      }
      state.counters[std::string(name) + "_cost"] = Median(costs);
    }
  }
}

// One peer check on its own, as a request pays it: on a live keep-alive connection, and on a new
// connection each time (whose owner has not been seen yet).
int ClientPort(const brindle::test::RawClient& client) {
  sockaddr_in local{};
  int length = sizeof(local);
  if (getsockname(client.socket(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

void BM_PeerCheckCall(benchmark::State& state) {
  const bench::IdleProcesses idle(static_cast<int>(state.range(0)));
  const bool fresh = state.range(1) != 0;
  brindle::test::RunningServer server([](brindle::HttpServer&) {});
  auto client = std::make_unique<brindle::test::RawClient>(server.port());
  for (auto _ : state) {
    if (fresh) client = std::make_unique<brindle::test::RawClient>(server.port());
    const int clientPort = ClientPort(*client);
    // Only the check is timed: the connection's set-up and the server's thread are not its cost.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(brindle::IsTailscaledPeer(clientPort, server.port()));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["processes"] = bench::ProcessCount();
}

BENCHMARK(BM_PeerCheckCall)->ArgsProduct({{200, 2000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusWithPeerCheck)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StatusPairedWithPeerCheck)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  gFixture = &fixture;
  benchmark::RunSpecifiedBenchmarks();
  gFixture = nullptr;
  benchmark::Shutdown();
  return 0;
}
