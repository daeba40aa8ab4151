// Resident memory of the Direct Network server when 64 connections at once send 524,288-byte
// JSON bodies, then go quiet: to POST "/api/auth" without a login (refused before the body is
// read), and, with the login cookie, to a route that parses its body as every write route does.
// The heap is set up as the program's start-up sets it. Counters (MiB): resident memory of the
// fresh server, the peak while the bodies arrive, and 2 s after the last one (idle), and idle
// minus fresh. Run through bench/http-bench.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "host/http/direct_cookie.h"
#include "host/http/http_json_reply.h"
#include "host/http/request_gates.h"
#include "platform/kernel32/process_heap.h"
#include "tests/host/http/http_test_client.h"

namespace {

using namespace std::chrono_literals;

constexpr int kConnections = 64;
constexpr std::size_t kBodyBytes = 524288;
constexpr char kPasscode[] = "0123456789abcdef0123456789abcdef";

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

// A JSON array of zeros: the largest tree a body of this size can make.
std::string WorstCaseBody() {
  std::string body = "[0";
  while (body.size() + 3 <= kBodyBytes) body += ",0";
  body += "]";
  body.resize(kBodyBytes - 1, ' ');
  body += ' ';
  return body;
}

class DirectServer {
 public:
  DirectServer() {
    brindle::InstallDirectNetworkGate(server_, brindle::DirectGateContext{&hostMutex_, &settings_, &attempts_, {}});
    brindle::AddPostRoute(server_, "/api/parse", [](brindle::HttpRequest& request, brindle::HttpResponse& response) {
      const brindle::JsonValue body = brindle::ParseJsonString(request.body);
      brindle::SendJsonError(response, body ? "parsed" : "not JSON", 400);
    });
    port_ = server_.Listen("127.0.0.1", 0);
    runner_ = std::thread([this] { server_.Run(); });
  }
  ~DirectServer() {
    server_.Stop();
    runner_.join();
  }
  int port() const { return port_; }

 private:
  std::mutex hostMutex_;
  brindle::DirectNetworkSettings settings_{true, 7444, kPasscode};
  brindle::AuthAttempts attempts_;
  brindle::HttpServer server_;
  int port_ = -1;
  std::thread runner_;
};

// Every connection comes from a loopback address of its own (one address may hold only 8), sends
// its whole request, then reads the reply; peak memory is sampled meanwhile.
double SendAtOnce(int port, const std::string& request) {
  std::atomic<bool> done{false};
  double peak = ResidentMiB();
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, ResidentMiB());
      std::this_thread::sleep_for(2ms);
    }
  });
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.emplace_back([&, i] {
      brindle::test::RawClient client(0, 30000);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<ULONG>(i));
      if (bind(client.socket(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return;
      if (!client.Connect(port)) return;
      client.Send(request);
      client.ReadResponse();
    });
  }
  for (std::thread& client : clients) client.join();
  done = true;
  sampler.join();
  return peak;
}

void Measure(benchmark::State& state, const std::string& path, const std::string& extraHeaders) {
  DirectServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                              "\r\nContent-Type: application/json\r\n" + extraHeaders +
                              "Content-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n" + WorstCaseBody();
  brindle::test::Exchange(server.port(), "GET /x HTTP/1.1\r\nHost: " + host + "\r\n\r\n");  // warm up
  std::this_thread::sleep_for(500ms);
  const double fresh = ResidentMiB();
  double peak = 0;
  for (auto _ : state) peak = SendAtOnce(server.port(), request);
  std::this_thread::sleep_for(2s);
  const double idle = ResidentMiB();
  state.counters["fresh_MiB"] = fresh;
  state.counters["peak_MiB"] = peak;
  state.counters["idle_MiB"] = idle;
  state.counters["idle_minus_fresh_MiB"] = idle - fresh;
}

void BM_LoginBodiesWithoutCookie(benchmark::State& state) { Measure(state, "/api/auth", ""); }
void BM_ParsedBodiesWithCookie(benchmark::State& state) {
  Measure(state, "/api/parse", "Cookie: br_direct=" + brindle::DirectCookieValue(kPasscode) + "\r\n");
}

BENCHMARK(BM_LoginBodiesWithoutCookie)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsedBodiesWithCookie)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brindle::platform::ConfigureProcessHeap();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
