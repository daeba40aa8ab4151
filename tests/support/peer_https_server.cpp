/*
 * Starts a Python server script as a child process and learns its port from the first line it
 * prints. After that the two sides share only files in the options' folder: SetPlan replaces
 * plan.json, and Requests parses requests.log back into ServedRequest values. The constructor
 * writes an empty plan and an empty log before it forks, so both exist when the script starts. If
 * a step of the start fails, the port stays 0, which is what ok() tests.
 */
#include "tests/support/peer_https_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

constexpr int kStartTimeoutMs = 10000;

// Two digits make one byte, so "4869" gives "Hi"; an odd last digit is ignored.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

// The first match wins and the comparison is exact, so the argument must be in lower case already.
// A missing header and an empty one both give an empty string.
std::string ServedRequest::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return {};
}

// The base is initialised before options_, so it copies the folder while the parameter still holds
// it; the body must use options_, since the parameter has been moved from.
PeerHttpsServer::PeerHttpsServer(Options options) : PeerServerFiles(options.folder), options_(std::move(options)) {
  std::filesystem::create_directories(options_.folder);
  SetPlan(R"({"hosts": {}})");
  ClearLog();
  std::vector<std::string> args;
  // "ip netns exec" ends by executing the command in its own process, so pid_ is still the
  // server's.
  if (!options_.netns.empty()) args = {"ip", "netns", "exec", options_.netns};
  const auto script = SourceDir() / "tests" / "support" / "peer_server" / options_.script;
  for (const std::string& arg :
       {std::string("python3"), script.string(), std::string("--cert"), options_.certificate.cert.string(),
        std::string("--key"), options_.certificate.key.string(), std::string("--plan"), (options_.folder / "plan.json").string(),
        std::string("--log"), (options_.folder / "requests.log").string(), std::string("--bind"), options_.bind,
        std::string("--port"), std::to_string(options_.port)}) {
    args.push_back(arg);
  }
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // A test that dies takes its server along.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Ends the child without running the exit handlers it inherited from the test. Its end of the
    // pipe closes too, so the parent stops waiting at once.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output of a child
  // that died.
  close(out[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    // Short waits let the loop look at the deadline again even if nothing is printed.
    if (poll(&fd, 1, 100) <= 0) continue;
    char c[256];
    const ssize_t n = read(out[0], c, sizeof(c));
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // "PORT 8443" and a line end give 8443, as atoi stops at the first character that is not a
  // digit.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
}

PeerHttpsServer::~PeerHttpsServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void PeerServerFiles::SetPlan(const std::string& planJson) const {
  const auto path = folder_ / "plan.json";
  const auto temporary = folder_ / "plan.json.new";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename.
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << planJson;
  std::filesystem::rename(temporary, path);  // The server never reads half a plan.
}

void PeerServerFiles::ClearLog() const { std::ofstream(folder_ / "requests.log", std::ios::trunc); }

// A record runs from a "request" line to a bare "end" line, with one tab-separated field per line
// between them. A record still being written has no bare "end" yet and is left out.
std::vector<ServedRequest> PeerServerFiles::Requests() const {
  std::vector<ServedRequest> requests;
  std::ifstream log(folder_ / "requests.log");
  std::string line;
  ServedRequest current;
  while (std::getline(log, line)) {
    const std::size_t tab = line.find('\t');
    const std::string field = line.substr(0, tab);
    const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (field == "request") {
      current = ServedRequest{};
    } else if (field == "end" && tab == std::string::npos) {
      // A bare "end" closes the record, while "end", a tab and a number is the finishing time, so
      // the tab decides between the two branches.
      requests.push_back(current);
    } else if (field == "host") {
      current.host = value;
    } else if (field == "method") {
      current.method = value;
    } else if (field == "path") {
      current.path = value;
    } else if (field == "clientPort") {
      current.clientPort = std::atoi(value.c_str());
    } else if (field == "start") {
      current.start = std::atof(value.c_str());
    } else if (field == "end") {
      current.end = std::atof(value.c_str());
    } else if (field == "body") {
      current.body = FromHex(value);
    } else if (field == "header") {
      const std::size_t split = value.find('\t');
      current.headers.emplace_back(value.substr(0, split), split == std::string::npos ? "" : value.substr(split + 1));
    }
  }
  return requests;
}

}  // namespace brindle::test
