// Keep-alive GET of a 1 KiB JSON reply and of a 1 MiB static file, driven by wrk at 1, 8 and 64
// connections, with nginx serving the same bytes on another loopback port in the same run.
// Counters: requests per second and p99 latency of both servers, and our share of nginx's rate.
// Run through bench/http-bench.sh, which installs wrk and nginx.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "foundation/json_value.h"
#include "host/http/http_json_reply.h"
#include "host/http/http_server.h"
#include "platform/base/path_mapping.h"
#include "tests/rtc/command_output.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 3;

struct WrkResult {
  double requestsPerSecond = 0;
  double p99Ms = 0;
  bool ok = false;
};

double ToMilliseconds(const std::string& value) {
  const double number = std::atof(value.c_str());
  if (value.find("us") != std::string::npos) return number / 1000;
  if (value.find("ms") != std::string::npos) return number;
  return number * 1000;  // "s"
}

WrkResult RunWrk(const std::string& url, int connections) {
  const int threads = std::min(connections, 4);
  const std::string output = CommandOutput("wrk --latency -t" + std::to_string(threads) + " -c" +
                                           std::to_string(connections) + " -d" + std::to_string(kSeconds) + "s " + url);
  WrkResult result;
  const std::size_t rps = output.find("Requests/sec:");
  const std::size_t p99 = output.find(" 99%");
  if (rps == std::string::npos || p99 == std::string::npos || output.find("Non-2xx") != std::string::npos) {
    return result;
  }
  result.requestsPerSecond = std::atof(output.c_str() + rps + 13);
  std::size_t start = output.find_first_not_of(' ', p99 + 4);
  result.p99Ms = ToMilliseconds(output.substr(start, output.find('\n', start) - start));
  result.ok = true;
  return result;
}

int FreeLoopbackPort() {
  brindle::HttpServer probe;
  return probe.Listen("127.0.0.1", 0);  // released when the probe goes
}

// Both servers and their files, for the whole run.
class Fixture {
 public:
  Fixture() {
    root_ = fs::temp_directory_path() / ("brindle-http-bench-" + std::to_string(std::random_device{}()));
    const fs::path web = root_ / "Web";
    fs::create_directories(web);
    fs::create_directories(root_ / "nginx-temp");
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::ofstream(web / "big.bin", std::ios::binary) << big;
    std::ofstream(web / "index.html") << "<html><script></script></html>";
    json_ = brindle::MakeJsonObject();
    brindle::SetJsonStringMember(json_, "pad", std::string(1024 - 10, 'j'));  // {"pad":"..."} is 1 KiB
    std::ofstream(web / "bench.json", std::ios::binary) << "{\"pad\":\"" << std::string(1024 - 10, 'j') << "\"}";

    brindle::AddGetRoute(server_, "/api/bench", [this](brindle::HttpRequest&, brindle::HttpResponse& response) {
      brindle::SendJson(response, json_, 200);
    });
    server_.SetWebRoot(brindle::platform::WindowsPathFromLinux(web.string()));
    ourPort_ = server_.Listen("127.0.0.1", 0);
    runner_ = std::thread([this] { server_.Run(); });

    nginxPort_ = FreeLoopbackPort();
    const std::string temp = (root_ / "nginx-temp").string();
    std::ofstream(root_ / "nginx.conf")
        << "daemon on;\nworker_processes 4;\npid " << (root_ / "nginx.pid").string() << ";\nerror_log "
        << (root_ / "error.log").string() << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
        << "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000000;\n  client_body_temp_path " << temp
        << "/body;\n  proxy_temp_path " << temp << "/proxy;\n  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n  scgi_temp_path " << temp << "/scgi;\n"
        << "  types { application/json json; application/octet-stream bin; }\n  server {\n    listen 127.0.0.1:"
        << nginxPort_ << ";\n    root " << web.string() << ";\n  }\n}\n";
    nginxStarted_ = CommandOutput(NginxCommand("")).empty();
  }

  ~Fixture() {
    if (nginxStarted_) {
      CommandOutput(NginxCommand("-s quit"));
      // The master removes its pid file as it leaves; the folder can go after that.
      for (int i = 0; i < 100 && fs::exists(root_ / "nginx.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    server_.Stop();
    runner_.join();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string OurUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(ourPort_) + path; }
  std::string NginxUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginxPort_) + path;
  }
  bool ready() const { return ourPort_ > 0 && nginxStarted_; }

 private:
  std::string NginxCommand(const std::string& extra) const {
    return "nginx -p " + root_.string() + " -c " + (root_ / "nginx.conf").string() + " " + extra;
  }

  fs::path root_;
  brindle::JsonValue json_;
  brindle::HttpServer server_;
  int ourPort_ = -1;
  std::thread runner_;
  int nginxPort_ = -1;
  bool nginxStarted_ = false;
};

Fixture* gFixture = nullptr;

void BenchGet(benchmark::State& state, const std::string& ourPath, const std::string& nginxPath) {
  if (CommandOutput("wrk --version").find("wrk") == std::string::npos || !gFixture->ready()) {
    state.SkipWithError("wrk or nginx is missing: run bench/http-bench.sh");
    return;
  }
  const int connections = static_cast<int>(state.range(0));
  WrkResult ours;
  WrkResult nginx;
  for (auto _ : state) {
    ours = RunWrk(gFixture->OurUrl(ourPath), connections);
    nginx = RunWrk(gFixture->NginxUrl(nginxPath), connections);
  }
  if (!ours.ok || !nginx.ok) {
    state.SkipWithError("wrk failed");
    return;
  }
  state.counters["rps"] = ours.requestsPerSecond;
  state.counters["p99_ms"] = ours.p99Ms;
  state.counters["nginx_rps"] = nginx.requestsPerSecond;
  state.counters["nginx_p99_ms"] = nginx.p99Ms;
  state.counters["ratio"] = ours.requestsPerSecond / nginx.requestsPerSecond;
}

void BM_JsonReply(benchmark::State& state) { BenchGet(state, "/api/bench", "/bench.json"); }
void BM_StaticFile1MiB(benchmark::State& state) { BenchGet(state, "/big.bin", "/big.bin"); }

BENCHMARK(BM_JsonReply)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StaticFile1MiB)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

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
