// The panel as a process of its own (this program run again with "--panel-child") against the
// scripted host, on an Xvfb of the benchmark's own:
// - idle for 60 s (BENCH_PANEL_IDLE_SECONDS): its CPU time as a share of one core, and how often
//   its UI thread woke (voluntary context switches) beside the requests its timers made;
// - its resident memory after 10 status and peers rounds (F5) with 10 port-popover and address-menu
//   cycles, and after 1,000 rounds with 100 cycles (the goal: within 1 MB).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "panel/popups/popup_menu.h"
#include "panel/popups/port_popover.h"
#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace {

using namespace brindle;
using test::Host;

constexpr char kStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":true,"port":7444,"addresses":[{"label":"LAN","url":"http://192.168.1.20:7444/",)"
    R"("shareUrl":"http://192.168.1.20:7444/?passcode=0123456789abcdef"},{"label":"VPN","url":"http://10.8.0.2:7444/"}]}})";

// Three devices; the latency changes with the round, so each round replaces the shown list.
std::string Peers(int round) {
  const std::string latency = std::to_string(20 + round % 7);
  return R"([{"dns":"laptop.tail0123.ts.net","name":"laptop","available":true,"latencyMs":)" + latency +
         R"(},{"dns":"nas.tail0123.ts.net","name":"nas","available":false,"canWake":true,"deviceType":"desktop"},)"
         R"({"dns":"desk.tail0123.ts.net","name":"desk","available":true,"networkPath":"relay:fra","latencyMs":)" +
         latency + "}]";
}

bool WaitFor(const std::function<bool()>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long StatusField(pid_t pid, const std::string& field) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// utime + stime of the whole process, in clock ticks.
long CpuTicks(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long UiWakeups(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtol(line.c_str() + 24, nullptr, 10);
  }
  return -1;
}

// One display, machine root and host for the program.
class Scene {
 public:
  Scene() : root_(std::filesystem::temp_directory_path() / ("bench-panel-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(root_);
    setenv("BRINDLE_MACHINE_ROOT", root_.c_str(), 1);
    setenv("DISPLAY", xvfb_.displayName().c_str(), 1);
    Host();
  }
  ~Scene() { std::filesystem::remove_all(root_); }

 private:
  brindle::test::XvfbServer xvfb_{{.width = 1600, .height = 1200}};
  std::filesystem::path root_;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The panel process and its window; WM_CLOSE at the end.
class PanelChild {
 public:
  PanelChild() {
    Host().Reset();
    Host().Script("/api/status", {.body = kStatus});
    Host().Script("/api/peers", {.body = Peers(0)});
    char* arguments[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--panel-child"), nullptr};
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0) pid_ = -1;
    WaitFor([this] { return (window_ = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 15000);
    WaitFor([] { return !Host().LogOf("/api/status").empty() && !Host().LogOf("/api/peers").empty(); }, 15000);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // first paints and results settle
  }
  ~PanelChild() {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (pid_ > 0) {
      const bool ended = WaitFor([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10000);
      if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  bool ok() const { return pid_ > 0 && window_ != nullptr; }
  pid_t pid() const { return pid_; }
  HWND window() const { return window_; }

  void Invoke(int control) const { PostMessageW(window_, kAutomationInvokeMessage, static_cast<WPARAM>(control), 0); }
  // One F5: a status round and a peers round, each answered and its result posted.
  bool Round(int round) const {
    Host().Script("/api/peers", {.body = Peers(round)});
    const std::size_t status = Host().LogOf("/api/status").size();
    const std::size_t peers = Host().LogOf("/api/peers").size();
    // A worker still running ignores the key: press again until both went out.
    return WaitFor(
        [&] {
          if (Host().LogOf("/api/status").size() > status && Host().LogOf("/api/peers").size() > peers) return true;
          PostMessageW(window_, WM_KEYDOWN, VK_F5, 0);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return false;
        },
        5000);
  }
  // The port popover opened and closed, then the address menu opened and dismissed.
  bool Cycle() const {
    constexpr int kPortPill = 23;
    constexpr int kAddressMenu = 24;
    Invoke(kPortPill);
    if (!WaitFor([] { return FindWindowW(kPortPopoverClass, nullptr) != nullptr; }, 3000)) return false;
    Invoke(kPortPill);
    if (!WaitFor([] { return FindWindowW(kPortPopoverClass, nullptr) == nullptr; }, 3000)) return false;
    Invoke(kAddressMenu);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = FindWindowW(kPopupMenuClass, nullptr)) != nullptr; }, 3000)) return false;
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    return WaitFor([] { return FindWindowW(kPopupMenuClass, nullptr) == nullptr; }, 3000);
  }

 private:
  pid_t pid_ = -1;
  HWND window_ = nullptr;
};

void BM_PanelIdle(benchmark::State& state) {
  TheScene();
  const char* secondsText = std::getenv("BENCH_PANEL_IDLE_SECONDS");
  const int seconds = secondsText != nullptr ? std::atoi(secondsText) : 60;
  for (auto _ : state) {
    PanelChild panel;
    if (!panel.ok()) {
      state.SkipWithError("the panel did not start");
      return;
    }
    const long ticks = CpuTicks(panel.pid());
    const long wakeups = UiWakeups(panel.pid());
    const std::size_t status = Host().LogOf("/api/status").size();
    const std::size_t peers = Host().LogOf("/api/peers").size();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpuSeconds = static_cast<double>(CpuTicks(panel.pid()) - ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["cpu_percent_of_core"] = 100.0 * cpuSeconds / seconds;
    state.counters["ui_wakeups"] = static_cast<double>(UiWakeups(panel.pid()) - wakeups);
    state.counters["status_requests"] = static_cast<double>(Host().LogOf("/api/status").size() - status);
    state.counters["peers_requests"] = static_cast<double>(Host().LogOf("/api/peers").size() - peers);
    state.counters["seconds"] = seconds;
  }
}

void BM_PanelResidentMemory(benchmark::State& state) {
  TheScene();
  for (auto _ : state) {
    PanelChild panel;
    if (!panel.ok()) {
      state.SkipWithError("the panel did not start");
      return;
    }
    panel.Invoke(21);  // the Direct Network tab, where the port pill and the address menu are
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long after10 = 0;
    for (int round = 1; round <= 1000; ++round) {
      if (!panel.Round(round) || (round % 10 == 0 && !panel.Cycle())) {
        state.SkipWithError(("round " + std::to_string(round) + " did not complete").c_str());
        return;
      }
      if (round == 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after10 = StatusField(panel.pid(), "VmRSS");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after1000 = StatusField(panel.pid(), "VmRSS");
    state.counters["rss_kb_after_10"] = static_cast<double>(after10);
    state.counters["rss_kb_after_1000"] = static_cast<double>(after1000);
    state.counters["rss_growth_kb"] = static_cast<double>(after1000 - after10);
  }
}

BENCHMARK(BM_PanelIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PanelResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--panel-child") return brindle::RunPanel(nullptr, u"", SW_SHOW);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
