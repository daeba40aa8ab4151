// Discovery's wall time over 40 peer hosts that answer after 50 ms, side by side with
// curl --parallel --parallel-max 16 fetching the same 40 URLs with the same CA. Like the tests,
// it runs in namespaces of its own: the program sets them up and runs itself again inside.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "network/peers/peer_discovery.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace {

using namespace brindle;

constexpr int kPeers = 40;
constexpr char kAnswerDelayMs[] = "50";

std::string PeerDns(int i) { return "p" + std::to_string(100 + i).substr(1) + ".tail1234.ts.net"; }

std::vector<TailnetPeer> Nodes() {
  std::vector<TailnetPeer> nodes;
  for (int i = 0; i < kPeers; ++i) {
    TailnetPeer node;
    node.key = "n" + std::to_string(i);
    node.dns = PeerDns(i);
    node.os = "linux";
    nodes.push_back(node);
  }
  return nodes;
}

void BM_DiscoverPeers(benchmark::State& state) {
  const auto nodes = Nodes();
  for (auto _ : state) {
    const auto found = DiscoverPeers(nodes, {});
    if (found.size() != kPeers) state.SkipWithError("not every peer was found");
  }
}
BENCHMARK(BM_DiscoverPeers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CurlParallel16(benchmark::State& state) {
  std::string command = "curl -s --noproxy '*' --parallel --parallel-max 16 --cacert " + brindle::test::RunVariable("BENCH_CA");
  for (int i = 0; i < kPeers; ++i) command += " -o /dev/null https://" + PeerDns(i) + ":7443/api/device";
  command += " 2>/dev/null";  // --parallel draws its own progress meter despite -s.
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlParallel16)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The peers namespace with the HTTPS peer, and the client namespace this program runs in again.
int RunInOwnNetwork(int argc, char** argv) {
  test::ScopedMachineRoot machine;
  test::ScopedTempDir temp;
  test::NetworkNamespace client("bclnt"), peers("bpeer");
  test::TestCa ca(temp.path() / "ca");
  if (!client.ok() || !peers.ok() || !ca.ok() ||
      !test::AddVethPair({&client, test::LinkName("bc"), {"100.64.0.1/10"}},
                         {&peers, test::LinkName("bp"), {"100.64.0.2/10"}})) {
    std::fprintf(stderr, "could not set up the namespaces (root and iproute2 needed)\n");
    return 1;
  }
  std::string hosts;
  for (int i = 0; i < kPeers; ++i) hosts += "100.64.0.2 " + PeerDns(i) + "\n";
  client.SetHosts(hosts);
  ca.TrustIn(machine.path());
  test::PeerHttpsServer server({.certificate = ca.Issue("peers", {"*.tail1234.ts.net"}),
                                .folder = temp.path() / "server",
                                .bind = "100.64.0.2",
                                .port = 7443,
                                .netns = peers.name()});
  if (!server.ok()) return 1;
  server.SetPlan(std::string(R"({"hosts": {"*": {"*": {"delaysMs": [)") + kAnswerDelayMs +
                 R"(], "body": "{\"service\":\"brindle\",\"name\":\"p\"}"}}}})");
  std::string filter = "--benchmark_filter=.";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--benchmark_filter=", 0) == 0) filter = argv[i];
  }
  return test::RunThisProgramInside(client, filter.substr(std::string("--benchmark_filter=").size()),
                                    {"BENCH_CA=" + ca.certPath().string()}, 600000);
}

}  // namespace

int main(int argc, char** argv) {
  if (!brindle::test::InsideNamespaceRun()) return RunInOwnNetwork(argc, argv);
  // Inside: the filter came as --gtest_filter (the rerun's spelling); hand it to the benchmark.
  std::vector<char*> args(argv, argv + argc);
  std::string filter;
  for (auto& arg : args) {
    const std::string text = arg;
    if (text.rfind("--gtest_filter=", 0) == 0) {
      filter = "--benchmark_filter=" + text.substr(15);
      arg = filter.data();
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
