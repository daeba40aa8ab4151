// HttpDownloadToFile of 512 MiB over loopback HTTPS from nginx, beside `curl -o` of the same URL
// in the same run. Both sides sit on libcurl and OpenSSL with the same certificate and cipher
// choice, both write to the same folder; they take turns (three rounds, the median kept).
// Counters: MB/s of both, our share of curl's rate (goal at least 1.0), and how far our resident
// memory rose during a download (goal below 8 MiB whatever the size). Needs nginx
// (bench/http-bench.list).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/path_mapping.h"
#include "setup/update/http_download_client.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBytes = 512ull << 20;
// An odd count, so that Median picks a real middle value.
constexpr int kRounds = 3;

// The first two fields of statm are total and resident size in pages, hence the page size factor:
// 5000 pages of 4096 bytes are 20,480,000 bytes. Gives 0 if the file can't be read.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

class Fixture {
 public:
  Fixture() : root_(fs::temp_directory_path() / ("bench-download-" + std::to_string(getpid()))) {
    fs::create_directories(root_ / "web");
    fs::create_directories(root_ / "nginx-temp");
    fs::create_directories(root_ / "out");
    // Incompressible bytes, so that nothing along the way can shortcut them.
    std::vector<char> block(1 << 20);
    // The fixed seed yields the same package on every run.
    std::mt19937_64 random(42);
    for (auto& c : block) c = static_cast<char>(random());
    {
      std::ofstream big(root_ / "web" / "package.zip", std::ios::binary);
      // Writes the same 1 MiB block 512 times. kBytes must stay a multiple of the block size, or
      // the file would come out larger and the size checks after each download would fail.
      for (std::uint64_t written = 0; written < kBytes; written += block.size()) big.write(block.data(), block.size());
    }
    ca_ = std::make_unique<brindle::test::TestCa>(root_ / "ca");
    const brindle::test::ServerCertificate cert = ca_->Issue("localhost", {"localhost"});
    machine_ = root_ / "machine";
    // Our client finds the test CA through this machine root, while curl is given the same CA with
    // --cacert. The variable has to be set before the first download.
    ca_->TrustIn(machine_);
    setenv("BRINDLE_MACHINE_ROOT", machine_.c_str(), 1);

    // Maps the process id into 20000 to 39999: id 45678 gives 25678. If that port is taken, nginx
    // prints an error, started_ stays false and the benchmark is skipped.
    port_ = 20000 + getpid() % 20000;
    const std::string temp = (root_ / "nginx-temp").string();
    std::ofstream(root_ / "nginx.conf")
        << "daemon on;\nworker_processes 1;\npid " << (root_ / "nginx.pid").string() << ";\nerror_log "
        << (root_ / "error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        << "  sendfile on;\n  client_body_temp_path " << temp << "/body;\n  proxy_temp_path " << temp
        << "/proxy;\n  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp
        << "/uwsgi;\n  scgi_temp_path " << temp << "/scgi;\n  types { application/zip zip; }\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n    ssl_certificate " << cert.cert.string()
        << ";\n    ssl_certificate_key " << cert.key.string() << ";\n    root " << (root_ / "web").string()
        << ";\n  }\n}\n";
    started_ = CommandOutput(Nginx("")).empty();
  }
  ~Fixture() {
    if (started_) {
      CommandOutput(Nginx("-s quit"));
      // nginx removes its pid file on exit, so the loop gives it up to 5 s to finish before the
      // folder is deleted.
      for (int i = 0; i < 100 && fs::exists(root_ / "nginx.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  bool ok() const { return started_ && ca_ && ca_->ok(); }
  std::string Url() const { return "https://localhost:" + std::to_string(port_) + "/package.zip"; }
  fs::path Out(const std::string& name) const { return root_ / "out" / name; }
  const fs::path& caCert() const { return ca_->certPath(); }

 private:
  std::string Nginx(const std::string& extra) const {
    return "nginx -p " + root_.string() + " -c " + (root_ / "nginx.conf").string() + " " + extra + " 2>&1";
  }
  fs::path root_, machine_;
  std::unique_ptr<brindle::test::TestCa> ca_;
  int port_ = 0;
  bool started_ = false;
};

// Takes a copy, so sorting leaves the caller's order alone. With three values index 1 is the
// middle; the list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DownloadBesideCurl(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.ok()) {
    state.SkipWithError("nginx or openssl failed: install bench/http-bench.list");
    return;
  }
  const std::string narrowUrl = fixture.Url();
  // Widens character by character, which is correct only because the URL is plain ASCII.
  const std::u16string url(narrowUrl.begin(), narrowUrl.end());
  const std::u16string destination = brindle::platform::WindowsPathFromLinux(fixture.Out("ours.zip").string());
  std::vector<double> ours, curl;
  double rssGrowthMiB = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < kRounds && !failed; ++round) {
      // Removing the old file first keeps an earlier round's result from passing the size check. A
      // missing file, as in the first round, is no error.
      fs::remove(fixture.Out("ours.zip"));
      const std::uint64_t before = ResidentBytes();
      std::uint64_t peak = before;
      std::uint64_t sampledAt = 0;
      std::string error;
      const auto start = Clock::now();
      const bool ok = brindle::HttpDownloadToFile(
          url, destination, error, u"Brindle-Updater/1.0", kBytes, [&](std::uint64_t received, std::uint64_t) {
            if (received - sampledAt < (16u << 20)) return;  // a look every 16 MiB costs nothing measurable
            // Moves the mark on, so 512 MiB gives at most 32 looks. A rise in memory that comes
            // and goes between two looks isn't seen.
            sampledAt = received;
            peak = std::max(peak, ResidentBytes());
          });
      ours.push_back(kBytes / 1e6 / SecondsSince(start));
      // Keeps the worst round. `peak` starts at `before` and only rises, so the unsigned
      // subtraction can't wrap.
      rssGrowthMiB = std::max(rssGrowthMiB, static_cast<double>(peak - before) / (1 << 20));
      // file_size is reached only after a reported success, since it throws when the file doesn't
      // exist.
      if (!ok || fs::file_size(fixture.Out("ours.zip")) != kBytes) {
        state.SkipWithError(("our download failed: " + error).c_str());
        failed = true;
        break;
      }
      fs::remove(fixture.Out("curl.zip"));
      const auto curlStart = Clock::now();
      // -sS prints nothing unless there is an error, so empty output means success. --noproxy '*'
      // keeps a proxy set in the environment out of the loopback transfer.
      const std::string output = CommandOutput("curl -sS --noproxy '*' --cacert '" + fixture.caCert().string() +
                                               "' -o '" + fixture.Out("curl.zip").string() + "' '" + fixture.Url() + "'");
      curl.push_back(kBytes / 1e6 / SecondsSince(curlStart));
      if (!output.empty() || fs::file_size(fixture.Out("curl.zip")) != kBytes) {
        state.SkipWithError(("curl failed: " + output).c_str());
        failed = true;
      }
    }
  }
  // Leaves without counters, because the medians would rest on a failed or incomplete set of
  // rounds.
  if (failed) return;
  state.counters["ours_MBps"] = Median(ours);
  state.counters["curl_MBps"] = Median(curl);
  state.counters["ratio"] = Median(ours) / Median(curl);
  state.counters["rss_growth_MiB"] = rssGrowthMiB;
}

// The benchmark's own time covers all rounds of both clients, so the comparison is in the
// counters, not in that figure.
BENCHMARK(BM_DownloadBesideCurl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
