/*
 * Starts a private copy of the program as a child process and reaches it from two sides: curl on
 * the loopback address, and scripts run inside the browser's namespace. The constructor builds the
 * network first, then Start lays out the work folder and settings, spawns the host and polls its
 * status until a display is listed. A failed step leaves its reason in error_, which is what
 * started() looks at. Stop serves both a failed start and the destructor, so it can run twice.
 */
#include "tests/support/web_client_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/windows.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both ends lie in one /24, so they reach each other over the link without a further route.
constexpr char kHostAddress[] = "100.64.93.1";
constexpr char kBrowserAddress[] = "100.64.93.2";
constexpr char kPasscode[] = "fedcba9876543210fedcba9876543210";
constexpr int kDirectPort = 7444;

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped one and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What a shell command printed on standard output, and whether it exited with 0.
bool Capture(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe) == 0;
}

pid_t Spawn(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leads a process group of its own, so that Stop can kill it together with the
    // processes it started in that group.
    setpgid(0, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers copied from the test process.
    _exit(127);
  }
  return pid;
}

// A true answer also reaps the child, so its pid must not be waited for or signalled afterwards.
bool Ended(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }

}  // namespace

WebClientHost::WebClientHost(const std::string& displayName, const std::string& stem,
                             const WebClientHostOptions& options) {
  browserNamespace_.emplace(stem);
  if (!browserNamespace_->ok()) {
    error_ = "no browser namespace (not root?)";
    return;
  }
  if (!AddVethPair({nullptr, LinkName("h" + stem), {std::string(kHostAddress) + "/24"}},
                   {&*browserNamespace_, LinkName("b" + stem), {std::string(kBrowserAddress) + "/24"}})) {
    error_ = "no veth pair";
    return;
  }
  if (!Start(displayName, options)) Stop();
}

WebClientHost::~WebClientHost() { Stop(); }

bool WebClientHost::Start(const std::string& displayName, const WebClientHostOptions& options) {
  const fs::path work = work_.path();
  std::error_code failed;
  // The host runs from the work folder, so the test's pages are added beside a copy of "Web" and
  // the build's own stays as it was. After the first failure the remaining copies are skipped and
  // its error is kept.
  fs::copy_file(BinDir() / "Brindle.exe", work / "Brindle.exe", failed);
  if (!failed) fs::copy(BinDir() / "Web", work / "Web", fs::copy_options::recursive, failed);
  for (const fs::path& page : options.webFiles) {
    if (!failed) fs::copy_file(page, work / "Web" / page.filename(), failed);
  }
  if (failed) {
    error_ = "copying the program and its Web folder: " + failed.message();
    return false;
  }
  const fs::path settings = machine_.path() / "C" / "ProgramData" / "Brindle";
  fs::create_directories(settings);
  std::ofstream(settings / "settings.json") << R"({"directNetwork":{"enabled":true,"port":)" << kDirectPort
                                            << R"(,"token":")" << kPasscode << R"("}})";
  // Called after the settings are written, so the callback can change them too.
  if (options.prepareMachine) options.prepareMachine(machine_.path());
  // Created before the host and with manual reset: once Stop sets it, it stays set however late
  // the host looks.
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
  // Needed only until the fork, when the child gets its copy of the environment; the old value
  // returns when Start ends.
  ScopedVariable display("DISPLAY", displayName);
  hostPid_ = Spawn({(work / "Brindle.exe").string(), "--host"});
  if (hostPid_ <= 0) {
    error_ = "the host did not start";
    return false;
  }
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (Ended(hostPid_)) {
      // The host is already reaped; -1 keeps Stop from waiting for it or killing that pid.
      hostPid_ = -1;
      error_ = "the host ended at start";
      return false;
    }
    // The brace after the bracket asks for at least one entry; an empty list "[]" does not match.
    if (LoopbackGet("/api/status").find("\"displays\":[{") != std::string::npos) return true;
    std::this_thread::sleep_for(200ms);
  }
  error_ = "the host listed no display within 20 s: " + LoopbackGet("/api/status");
  return false;
}

void WebClientHost::Stop() {
  if (stopEvent_ != nullptr) SetEvent(static_cast<HANDLE>(stopEvent_));
  if (hostPid_ > 0) {
    bool ended = false;
    // Up to 100 checks 100 ms apart give the host about 10 s to stop by itself.
    for (int i = 0; i < 100 && !(ended = Ended(hostPid_)); ++i) std::this_thread::sleep_for(100ms);
    if (!ended) {
      // The negative pid addresses the whole process group made in Spawn; waitpid then reaps the
      // host.
      kill(-hostPid_, SIGKILL);
      waitpid(hostPid_, nullptr, 0);
    }
    hostPid_ = -1;
  }
  if (stopEvent_ != nullptr) CloseHandle(static_cast<HANDLE>(stopEvent_));
  stopEvent_ = nullptr;
}

std::string WebClientHost::ShareLink(const std::string& query) const {
  return DirectOrigin() + "/?token=" + kPasscode + (query.empty() ? "" : "&" + query);
}

std::string WebClientHost::DirectOrigin() const {
  return "http://" + std::string(kHostAddress) + ":" + std::to_string(kDirectPort);
}

std::string WebClientHost::LoopbackGet(const std::string& path) const {
  std::string body;
  // The exit status is ignored: when the host cannot be reached the body is empty, which the start
  // loop takes as not ready yet.
  Capture("curl -s --max-time 10 " + Quote("http://127.0.0.1:17581" + path), body);
  return body;
}

std::string WebClientHost::RunBrowserScript(const fs::path& script, const std::vector<std::string>& arguments) const {
  std::string command = browserNamespace_->Exec() + "env PULSE_SERVER=unix:/nonexistent/native PYTHONPATH=" +
                        Quote((SourceDir() / "tests/support/devtools").string()) + " python3 " + Quote(script.string());
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  std::string output;
  // The script's exit status is ignored, so a caller has to judge by the last line; "a\nb\n" gives
  // "b", and no output gives an empty string.
  Capture(command, output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  const std::size_t lastLine = output.rfind('\n');
  return lastLine == std::string::npos ? output : output.substr(lastLine + 1);
}

}  // namespace brindle::test
