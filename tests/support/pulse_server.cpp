/*
 * Runs a private PulseAudio daemon in a temporary folder, together with one parec process per null
 * sink. The constructor points this process's PulseAudio variables at the new socket, spawns the
 * daemon, polls until the socket accepts, and then starts the keepers and waits for their first
 * recorded bytes. Only then is started_ set. One deadline covers the whole start. Keepers are
 * ended before the daemon, both in Kill and on destruction.
 */
#include "tests/support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace brindle::test {
namespace {

// The daemon loads its modules before it listens; a loaded machine needs seconds.
constexpr auto kStartTimeout = std::chrono::seconds(15);

// A real connection is the test, because a socket file can exist with nobody listening on it.
bool Accepts(const std::filesystem::path& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds keeps the final zero of the cleared structure.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

}  // namespace

PulseServer::PulseServer(const PulseServerOptions& options) : sinks_(options.sinks) {
  const std::filesystem::path dir = folder_.path();
  const std::filesystem::path socketPath = dir / "native";
  const std::filesystem::path clientConfig = dir / "client.conf";
  std::ofstream(clientConfig) << "autospawn = no\n";
  // The keepers inherit this process's environment and find the daemon through this variable. The
  // daemon itself gets a separate environment without it.
  serverVariable_ = std::make_unique<ScopedVariable>("PULSE_SERVER", serverAddress());
  clientConfigVariable_ = std::make_unique<ScopedVariable>("PULSE_CLIENTCONFIG", clientConfig.string());

  // Sinks first: once the socket accepts, they exist.
  std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--disable-shm=yes", "--log-target=stderr"};
  for (const std::string& sink : options.sinks) {
    args.push_back("-L");
    args.push_back("module-null-sink sink_name=" + sink + " rate=48000 channels=2");
  }
  args.push_back("-L");
  args.push_back("module-native-protocol-unix auth-anonymous=1 socket=" + socketPath.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string home = "HOME=" + dir.string();
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.string();
  const std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + dir.string();
  const std::string state = "PULSE_STATE_PATH=" + dir.string();
  const std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  // This is the daemon's entire environment: with home, runtime and state all in the temporary
  // folder, it stays apart from the user's own PulseAudio files. Only PATH is carried over.
  std::vector<std::string> environment = {home, runtime, pulseRuntime, state, path};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string log = (dir / "daemon.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1, so that errors join the output in the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // A failed spawn leaves the id unspecified; -1 keeps the destructor from signalling a
    // stranger.
    pid_ = -1;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(socketPath)) {
      for (const std::string& sink : options.sinks) StartKeeper(sink);
      started_ = KeepersRunning(deadline);
      return;
    }
    // The daemon ended before it listened. This call has reaped it, so its id may be reused and
    // must be forgotten. If instead the deadline passes, the id is kept and the destructor ends
    // the daemon.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A keeper that cannot be spawned is not added to keepers_. Its output then never grows, and
// KeepersRunning reports the failure once the deadline passes.
void PulseServer::StartKeeper(const std::string& sink) {
  // 8-bit mono at 8 kHz: the latency is what counts, the recording is thrown away.
  std::vector<std::string> args = {"parec", "--latency-msec=20", "--device=" + sink + ".monitor",
                                   "--format=u8", "--rate=8000", "--channels=1"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = KeeperOutput(sink).string();
  // The file starts empty, so any size above zero means that audio has arrived.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t keeper = -1;
  if (posix_spawnp(&keeper, "parec", &actions, nullptr, argv.data(), environ) == 0) keepers_.push_back(keeper);
  posix_spawn_file_actions_destroy(&actions);
}

std::filesystem::path PulseServer::KeeperOutput(const std::string& sink) const {
  return folder_.path() / ("keeper-" + sink + ".raw");
}

// A keeper records once its sink runs on the short latency it asked for.
bool PulseServer::KeepersRunning(std::chrono::steady_clock::time_point deadline) const {
  for (const std::string& sink : sinks_) {
    std::error_code error;
    // The keeper's process may not have created its file yet. file_size then sets the error and
    // returns a value other than 0, hence the second test.
    while (std::filesystem::file_size(KeeperOutput(sink), error) == 0 || error) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

// Each keeper is reaped, so none stays a zombie. The cleared list makes a second call do nothing,
// as when the destructor follows Kill.
void PulseServer::EndKeepers() {
  for (const pid_t keeper : keepers_) {
    kill(keeper, SIGTERM);
    waitpid(keeper, nullptr, 0);
  }
  keepers_.clear();
}

// The members are destroyed after this body, so the folder and the variables outlast the daemon.
PulseServer::~PulseServer() {
  EndKeepers();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string PulseServer::serverAddress() const { return "unix:" + (folder_.path() / "native").string(); }

void PulseServer::Kill() {
  if (pid_ <= 0) return;
  EndKeepers();
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Tells the destructor that the daemon has already been reaped.
  pid_ = -1;
}

}  // namespace brindle::test
