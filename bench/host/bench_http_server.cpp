// Keep-alive GET of a 1 KiB JSON reply and of a 1 MiB static file beside nginx, driven by wrk at
// 1, 8 and 64 connections. Fair set-up: both servers on the same cores (this process runs on
// them, nginx inherits them and has one worker per core), wrk on other cores with a thread per
// core, nginx's small reply from "return 200" and its file through sendfile, no access log, and
// the two servers measured in turns (three rounds each, the median kept).
// Counters: requests per second, p99 latency, requests per CPU-second and context switches per
// request of both servers (a thread per connection sleeps and wakes for each request, where an
// event loop under load finds the next one ready), and our share of nginx's rate (the median of
// the rounds' ratios). Run through bench/http-bench.sh, which installs wrk and nginx.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/host/wrk_runner.h"
#include "foundation/json_value.h"
#include "host/http/http_json_reply.h"
#include "host/http/http_server.h"
#include "platform/base/path_mapping.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"

namespace {

namespace fs = std::filesystem;

const int kSeconds = bench::RunSeconds(3);
const int kRounds = bench::Rounds(3);

int FreeLoopbackPort() {
  brindle::HttpServer probe;
  return probe.Listen("127.0.0.1", 0);  // released when the probe goes
}

std::string JsonPad() { return std::string(1024 - 10, 'j'); }  // {"pad":"..."} is 1 KiB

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
    brindle::SetJsonStringMember(json_, "pad", JsonPad());

    brindle::AddGetRoute(server_, "/api/bench", [this](brindle::HttpRequest&, brindle::HttpResponse& response) {
      brindle::SendJson(response, json_, 200);
    });
    server_.SetWebRoot(brindle::platform::WindowsPathFromLinux(web.string()));
    ourPort_ = server_.Listen("127.0.0.1", 0);
    runner_ = std::thread([this] { server_.Run(); });

    nginxPort_ = FreeLoopbackPort();
    const std::string temp = (root_ / "nginx-temp").string();
    std::ofstream(root_ / "nginx.conf")
        << "daemon on;\nworker_processes " << bench::CpuCount(bench::ServerCpus()) << ";\npid "
        << (root_ / "nginx.pid").string() << ";\nerror_log " << (root_ / "error.log").string()
        << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  keepalive_requests 100000000;\n  client_body_temp_path " << temp << "/body;\n  proxy_temp_path "
        << temp << "/proxy;\n  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp
        << "/uwsgi;\n  scgi_temp_path " << temp << "/scgi;\n  types { application/octet-stream bin; }\n"
        << "  server {\n    listen 127.0.0.1:" << nginxPort_ << ";\n    root " << web.string() << ";\n"
        << "    location = /bench.json { default_type application/json; return 200 '{\"pad\":\"" << JsonPad()
        << "\"}'; }\n  }\n}\n";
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
  std::vector<int> NginxProcesses() const {
    std::ifstream pidFile(root_ / "nginx.pid");
    int master = 0;
    pidFile >> master;
    return master > 0 ? bench::ProcessAndChildren(master) : std::vector<int>{};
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

struct Measured {
  bench::WrkResult wrk;
  double requestsPerCpuSecond = 0;
  double switchesPerRequest = 0;
};

template <typename CpuSeconds, typename ContextSwitches>
Measured Measure(const std::string& url, int connections, CpuSeconds cpuSeconds, ContextSwitches switches) {
  const double before = cpuSeconds();
  const double switchesBefore = switches();
  Measured measured{bench::RunWrk(url, connections, kSeconds)};
  const double used = cpuSeconds() - before;
  const double switched = switches() - switchesBefore;
  measured.requestsPerCpuSecond = used > 0 ? measured.wrk.requests / used : 0;
  measured.switchesPerRequest = measured.wrk.requests > 0 ? switched / measured.wrk.requests : 0;
  return measured;
}

std::string Describe(const Measured& run) {
  char text[192];
  const double clientUs = run.wrk.requests > 0 ? 1e6 * run.wrk.clientCpuSeconds / run.wrk.requests : 0;
  std::snprintf(text, sizeof(text), "%.0f rps, p99 %.2f ms, %.0f req/cpu-s, %.3f switches/req (wrk %.1f us/req)",
                run.wrk.requestsPerSecond, run.wrk.p99Ms, run.requestsPerCpuSecond, run.switchesPerRequest, clientUs);
  return text;
}

Measured Median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.wrk.requestsPerSecond < b.wrk.requestsPerSecond; });
  return runs[runs.size() / 2];
}

void BenchGet(benchmark::State& state, const std::string& ourPath, const std::string& nginxPath) {
  if (CommandOutput("wrk --version").find("wrk") == std::string::npos || !gFixture->ready()) {
    state.SkipWithError("wrk or nginx is missing: run bench/http-bench.sh");
    return;
  }
  const int connections = static_cast<int>(state.range(0));
  const std::vector<int> nginxProcesses = gFixture->NginxProcesses();
  std::vector<Measured> ours;
  std::vector<Measured> nginx;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(Measure(gFixture->OurUrl(ourPath), connections, bench::OwnCpuSeconds, bench::OwnContextSwitches));
      nginx.push_back(Measure(
          gFixture->NginxUrl(nginxPath), connections, [&] { return bench::ProcessCpuSeconds(nginxProcesses); },
          [&] { return bench::ProcessContextSwitches(nginxProcesses); }));
      // Every round on its own line: on a shared machine the spread says as much as the median.
      std::fprintf(stderr, "%s c=%d round %d: ours %s | nginx %s\n", ourPath.c_str(), connections, round + 1,
                   Describe(ours.back()).c_str(), Describe(nginx.back()).c_str());
    }
  }
  for (const auto& [server, runs] : {std::pair{"ours", ours}, {"nginx", nginx}}) {
    for (const Measured& run : runs) {
      if (!run.wrk.ok) {
        // The error line shows only wrk's first line: its whole report goes to the log.
        std::fprintf(stderr, "wrk failed against %s:\n%s\n", server, run.wrk.output.c_str());
        state.SkipWithError((std::string("wrk failed against ") + server).c_str());
        return;
      }
    }
  }
  const Measured our = Median(ours);
  const Measured their = Median(nginx);
  // Each round's two runs are neighbours in time: the median of their ratios is steadier than the
  // ratio of two medians taken over a load that swings between rounds.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ratios.push_back(ours[i].wrk.requestsPerSecond / nginx[i].wrk.requestsPerSecond);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["rps"] = our.wrk.requestsPerSecond;
  state.counters["p99_ms"] = our.wrk.p99Ms;
  state.counters["req_per_cpu_s"] = our.requestsPerCpuSecond;
  state.counters["switches_per_req"] = our.switchesPerRequest;
  state.counters["nginx_rps"] = their.wrk.requestsPerSecond;
  state.counters["nginx_p99_ms"] = their.wrk.p99Ms;
  state.counters["nginx_req_per_cpu_s"] = their.requestsPerCpuSecond;
  state.counters["nginx_switches_per_req"] = their.switchesPerRequest;
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

void BM_JsonReply(benchmark::State& state) { BenchGet(state, "/api/bench", "/bench.json"); }
void BM_StaticFile1MiB(benchmark::State& state) { BenchGet(state, "/big.bin", "/big.bin"); }

// One request whose 64 KiB head holds 6,970 distinct header names, on a fresh connection each
// time: the parse must stay linear in the number of names.
void BM_ManyHeaderNames(benchmark::State& state) {
  std::string request = "GET /api/bench HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int name = 0; name < 6970; ++name) {
    // Names in base 36, at most three characters, so that all of them fit the head.
    std::string text;
    for (int rest = name; text.empty() || rest > 0; rest /= 36) text.insert(text.begin(), kDigits[rest % 36]);
    request += "x" + text + ": v\r\n";
  }
  request += "\r\n";
  state.counters["head_bytes"] = static_cast<double>(request.size());
  const std::string url = gFixture->OurUrl("");
  const int port = std::atoi(url.c_str() + url.rfind(':') + 1);
  for (auto _ : state) {
    const std::string reply = brindle::test::Exchange(port, request);
    if (reply.rfind("HTTP/1.1 200 ", 0) != 0) {
      state.SkipWithError("the head was refused");
      return;
    }
  }
}

BENCHMARK(BM_JsonReply)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ManyHeaderNames)->Unit(benchmark::kMillisecond);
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
