// A 1 GiB upload and download over loopback through the file routes, beside nginx (WebDAV PUT
// into a folder; the download through sendfile) and dd into the same folder. curl is the client
// of both servers. A session is registered for the client and the bulk pacer is idle (no live
// stream), so the pacer lets every piece pass. Counters: MB/s and CPU seconds per GiB of the
// server (ours: this process; nginx: its processes; dd: the dd process), and our share of the
// peer's rate. Goals: uploads at 90 % of dd, downloads at or above nginx. Run through
// bench/transfer-bench.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/host/wrk_runner.h"
#include "host/http/http_server.h"
#include "platform/base/path_mapping.h"
#include "session/session_routes.h"
#include "tests/rtc/command_output.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBytes = 1ull << 30;
// Rates use decimal megabytes although the file is a binary GiB: 1,073,741,824 bytes in 2 s is
// about 537 MB/s.
constexpr double kMegabyte = 1e6;

// Sums user and system time of child processes that have ended and been waited for. std::system
// waits for its command, so a reading before and one after it differ by what dd used; earlier curl
// runs cancel out.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

// Takes the CPU reading as a callable because each server is accounted differently: this process,
// nginx's processes, or finished children. Both readings lie outside the wall-clock span, so their
// cost doesn't count as transfer time.
template <typename Run, typename Cpu>
Measured Measure(Run run, Cpu cpuSeconds) {
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = run();
  Measured measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.cpuSeconds = cpuSeconds() - cpuBefore;
  measured.ok = ok;
  return measured;
}

// Our server with the file routes, nginx beside it, the 1 GiB source and the folders they write.
class Fixture {
 public:
  Fixture() {
    root_ = fs::temp_directory_path() / ("brindle-transfer-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "machine");
    fs::create_directories(root_ / "dav");
    fs::create_directories(root_ / "dd");
    fs::create_directories(root_ / "nginx-temp");
    // nginx's workers run as nobody: they write the PUT body there and move it into the folder.
    fs::permissions(root_ / "nginx-temp", fs::perms::all);
    fs::permissions(root_ / "dav", fs::perms::all);
    // Must come before the server thread starts, because changing the environment while another
    // thread reads it is a data race. It also places our uploads under root_, where the destructor
    // removes them.
    setenv("BRINDLE_MACHINE_ROOT", (root_ / "machine").c_str(), 1);
    source_ = root_ / "source.bin";
    // If the command fails, for instance on a full disk, ok_ stays false and the benchmarks skip
    // instead of measuring a short file.
    ok_ = std::system(("head -c " + std::to_string(kBytes) + " /dev/urandom > '" + source_.string() + "'").c_str()) == 0;

    // The entry carries the loopback address, since that is where curl's requests come from.
    const auto session = std::make_shared<brindle::RemoteSession>(probe_, brindle::DisplayInfo{}, 60, 10000000, false);
    sessions_.push_back(brindle::SessionEntry{"S1", "127.0.0.1", "D", "", true, session});
    // BM_Download asks for this same token. The path is converted to its Windows form, which the
    // file code maps back under Linux.
    transfer_.recentClipboardFiles.push_back(
        {"TOKEN", brindle::platform::WindowsPathFromLinux(source_.string()), "source.bin"});
    // Routes are registered before listening, so no request can arrive at a server that lacks
    // them. Port 0 lets the system choose a free port, and Listen returns the one chosen.
    brindle::RegisterSessionRoutes(server_, true, context_);
    ourPort_ = server_.Listen("127.0.0.1", 0);
    runner_ = std::thread([this] { server_.Run(); });

    // Borrows a free port number for nginx: bind to port 0, note the result, release it. Should
    // another process take the port before nginx starts, nginx reports a bind error and ready() is
    // false.
    brindle::HttpServer probe;
    nginxPort_ = probe.Listen("127.0.0.1", 0);
    probe.Stop();
    const std::string temp = (root_ / "nginx-temp").string();
    // The temporary stream closes at the end of this statement, so the configuration is fully on
    // disk before nginx reads it. client_max_body_size 0 lifts nginx's default 1 MB limit, which
    // would refuse the upload. The temp folder shares a root with dav, so a finished body can be
    // renamed into place instead of copied.
    std::ofstream(root_ / "nginx.conf")
        << "daemon on;\nworker_processes 1;\npid " << (root_ / "nginx.pid").string() << ";\nerror_log "
        << (root_ / "error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        << "  sendfile on;\n  tcp_nopush on;\n  client_max_body_size 0;\n  client_body_temp_path " << temp
        << "/body;\n  proxy_temp_path " << temp << "/proxy;\n  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n  scgi_temp_path " << temp << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << nginxPort_ << ";\n    root " << root_.string() << ";\n"
        << "    location /dav/ { dav_methods PUT; create_full_put_path on; }\n  }\n}\n";
    // "daemon on" makes the command return once nginx is up. NginxCommand merges stderr into the
    // output, so anything printed, even a warning, counts as a failed start.
    nginxStarted_ = CommandOutput(NginxCommand("")).empty();
  }

  ~Fixture() {
    if (nginxStarted_) {
      CommandOutput(NginxCommand("-s quit"));
      // Waits up to 5 s (100 times 50 ms) for nginx to delete its pid file, so that it has quit
      // before its folders are removed.
      for (int i = 0; i < 100 && fs::exists(root_ / "nginx.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // Stop() ends Run(), which lets join() return. The sessions are cleared only after that,
    // because the routes refer to the list.
    server_.Stop();
    runner_.join();
    sessions_.clear();
    // The error_code overload is used so that a failed removal doesn't throw out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  bool ready() const { return ok_ && ourPort_ > 0 && nginxStarted_; }
  const fs::path& source() const { return source_; }
  const fs::path& root() const { return root_; }
  std::string OurUrl(const std::string& path) const { return Url(ourPort_, path); }
  std::string NginxUrl(const std::string& path) const { return Url(nginxPort_, path); }
  // Returns the master and its children, or an empty list when the pid file is missing or
  // unreadable.
  std::vector<int> NginxProcesses() const {
    std::ifstream pidFile(root_ / "nginx.pid");
    int master = 0;
    pidFile >> master;
    return master > 0 ? bench::ProcessAndChildren(master) : std::vector<int>{};
  }
  // Where our uploads land: the Downloads folder of the process's account in the machine model.
  fs::path OurDownloads() const { return root_ / "machine" / "C" / "Users"; }

 private:
  static std::string Url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  std::string NginxCommand(const std::string& extra) const {
    return "nginx -p " + root_.string() + " -c " + (root_ / "nginx.conf").string() + " " + extra + " 2>&1";
  }

  fs::path root_;
  fs::path source_;
  bool ok_ = false;
  std::mutex hostMutex_;
  brindle::SessionList sessions_;
  brindle::DirectNetworkSettings direct_;
  brindle::TailnetStatus tailnet_;
  brindle::HevcProbe probe_;
  brindle::TransferContext transfer_;
  std::optional<std::chrono::steady_clock::time_point> idleSince_;
  std::string lastError_;
  std::uint64_t lastErrorAt_ = 0;
  const brindle::LocalRequestCheck isLocal_ = [](const brindle::HttpRequest&) { return false; };
  const brindle::CaptureTargetList targets_ = [] { return std::vector<brindle::DisplayInfo>(); };
  // Declared after the members it is built from and before server_. Members are destroyed in
  // reverse order, so the server goes before the state its routes use.
  const brindle::SessionRouteContext context_{isLocal_,  hostMutex_, sessions_, direct_,     tailnet_, targets_,
                                              probe_,    idleSince_, lastError_, lastErrorAt_, transfer_};
  brindle::HttpServer server_;
  int ourPort_ = -1;
  std::thread runner_;
  int nginxPort_ = -1;
  bool nginxStarted_ = false;
};

// Benchmark functions receive only a State, so main hands them the shared fixture through this
// pointer.
Fixture* gFixture = nullptr;

// The body is discarded and -w prints just the status, so callers can compare the output with
// "200" or "201". A request that gets no response prints "000" and so counts as failed.
std::string CurlStatus(const std::string& arguments) {
  return CommandOutput("curl -sS -o /dev/null -w '%{http_code}' " + arguments);
}

void Report(benchmark::State& state, const Measured& ours, const Measured& peer, const char* peerName) {
  const double gib = static_cast<double>(kBytes) / (1 << 30);
  state.counters["MBps"] = kBytes / kMegabyte / ours.seconds;
  state.counters["cpu_s_per_GiB"] = ours.cpuSeconds / gib;
  state.counters[std::string(peerName) + "_MBps"] = kBytes / kMegabyte / peer.seconds;
  state.counters[std::string(peerName) + "_cpu_s_per_GiB"] = peer.cpuSeconds / gib;
  // Both sides move the same bytes, so the inverse ratio of times is our rate over the peer's: 2 s
  // for us against 1.8 s for dd gives 0.9, exactly the upload goal.
  state.counters["ratio"] = peer.seconds / ours.seconds;
}

void BM_Upload(benchmark::State& state) {
  if (!gFixture->ready()) {
    state.SkipWithError("nginx or the source file is missing: run bench/transfer-bench.sh");
    return;
  }
  const std::string source = "'" + gFixture->source().string() + "'";
  Measured ours, nginx, dd;
  for (auto _ : state) {
    // curl -T streams the file from disk, as a browser streams a picked file.
    ours = Measure([&] { return CurlStatus("-X POST -H 'X-Filename: up.bin' -T " + source + " " + gFixture->OurUrl("/api/files/upload")) == "200"; },
                   bench::OwnCpuSeconds);
    std::error_code ignored;
    // Deletes our upload before the next contender runs, so the copies don't pile up on the disk.
    fs::remove_all(gFixture->OurDownloads(), ignored);
    // Looked up before Measure so that finding the processes isn't timed.
    const std::vector<int> nginxProcesses = gFixture->NginxProcesses();
    // nginx answers 201 only when the PUT creates the file; overwriting gives 204. The removal
    // below therefore matters for the check as well as for disk space.
    nginx = Measure([&] { return CurlStatus("-T " + source + " " + gFixture->NginxUrl("/dav/up.bin")) == "201"; },
                    [&] { return bench::ProcessCpuSeconds(nginxProcesses); });
    fs::remove(gFixture->root() / "dav" / "up.bin", ignored);
    // dd isn't asked to sync, so its time ends once the kernel has accepted the writes, not when
    // they reach the disk.
    dd = Measure([&] { return std::system(("dd if=" + source + " of='" + (gFixture->root() / "dd" / "up.bin").string() +
                                           "' bs=1M status=none").c_str()) == 0; },
                 ChildrenCpuSeconds);
    fs::remove(gFixture->root() / "dd" / "up.bin", ignored);
  }
  if (!ours.ok || !nginx.ok || !dd.ok) {
    const std::string failed = !ours.ok ? "ours" : !nginx.ok ? "nginx" : "dd";
    state.SkipWithError(("the upload of " + failed + " failed").c_str());
    return;
  }
  Report(state, ours, dd, "dd");
  // Report takes one peer, and for uploads that is dd, so nginx's figures are added by hand and
  // play no part in the ratio.
  state.counters["nginx_MBps"] = kBytes / kMegabyte / nginx.seconds;
  state.counters["nginx_cpu_s_per_GiB"] = nginx.cpuSeconds / (static_cast<double>(kBytes) / (1 << 30));
}

void BM_Download(benchmark::State& state) {
  if (!gFixture->ready()) {
    state.SkipWithError("nginx or the source file is missing: run bench/transfer-bench.sh");
    return;
  }
  Measured ours, nginx;
  for (auto _ : state) {
    ours = Measure([&] { return CurlStatus("'" + gFixture->OurUrl("/api/files/download?token=TOKEN") + "'") == "200"; },
                   bench::OwnCpuSeconds);
    const std::vector<int> nginxProcesses = gFixture->NginxProcesses();
    // nginx's root is root_, so this URL is the very file our server sends for the token.
    nginx = Measure([&] { return CurlStatus(gFixture->NginxUrl("/source.bin")) == "200"; },
                    [&] { return bench::ProcessCpuSeconds(nginxProcesses); });
  }
  if (!ours.ok || !nginx.ok) {
    state.SkipWithError("a download failed");
    return;
  }
  Report(state, ours, nginx, "nginx");
}

BENCHMARK(BM_Upload)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Download)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that both benchmarks share one fixture, with its
// source file and two servers, and it is torn down when main returns.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  gFixture = &fixture;
  benchmark::RunSpecifiedBenchmarks();
  gFixture = nullptr;
  benchmark::Shutdown();
  return 0;
}
