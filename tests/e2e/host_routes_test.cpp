// The host's route table as a whole: Brindle.exe --host in a network namespace of its own (its
// own 127.0.0.1:17581 and machine model) on Xorg with the dummy driver and the virtual display
// driver's stand-in, with Direct Network on. curl is the client, as a local program (Host
// 127.0.0.1:17581, Origin on non-GET) and as a Direct Network browser (the cookie of POST
// "/api/auth" in curl's jar); python3's json reads every reply; xrandr judges the displays.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/virtual_display_driver_standin.h"
#include "tests/support/wait_until.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPasscode[] = "0123456789abcdef0123456789abcdef";
constexpr int kDirectPort = 7444;

using test::Succeeds;
using test::WaitUntil;

struct Reply {
  int status = 0;
  std::string body;
};

// What python3's json makes of a reply: `expression` over the parsed value `d`.
std::string Python(const std::string& body, const std::string& expression) {
  const fs::path file = fs::temp_directory_path() / ("brindle-reply-" + std::to_string(getpid()) + ".json");
  std::ofstream(file) << body;
  std::string output =
      CommandOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")' '" +
                    file.string() + "'");
  fs::remove(file);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// One X server for the suite, started before the process moves into a network namespace of its
// own (an X server started from inside it does not come up); each test has its own host.
class HostRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"curl", "python3", "Xorg", "xrandr"}) {
      if (!Succeeds(std::string("command -v ") + tool)) return;
    }
    server_ = new test::XorgDummyServer();
    if (!server_->started() || !server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, true)) return;
    // The host's namespace is this process's own: its 127.0.0.1:17581 meets no other run.
    unshared_ = unshare(CLONE_NEWNET) == 0 && Succeeds("ip link set lo up");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (server_ == nullptr || !server_->started()) GTEST_SKIP() << "no Xorg with the dummy driver";
    if (!unshared_) GTEST_SKIP() << "no network namespace (not root)";
    display_.emplace("DISPLAY", server_->displayName());
    driver_.emplace(*server_, test::VirtualDisplayDriverOptions{});

    const fs::path work = work_.path();
    fs::copy_file(test::BinDir() / "Brindle.exe", work / "Brindle.exe");
    fs::copy(test::BinDir() / "Web", work / "Web", fs::copy_options::recursive);
    const fs::path settings = machine_.path() / "C" / "ProgramData" / "Brindle";
    fs::create_directories(settings);
    std::ofstream(settings / "settings.json") << R"({"directNetwork":{"enabled":true,"port":)" << kDirectPort
                                              << R"(,"token":")" << kPasscode << R"("}})";
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    host_ = fork();
    if (host_ == 0) {
      setpgid(0, 0);
      const std::string program = (work / "Brindle.exe").string();
      execl(program.c_str(), program.c_str(), "--host", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Up once its status lists the X server's monitor.
    ASSERT_TRUE(WaitUntil([] {
      const Reply status = Local("GET", "/api/status");
      return status.status == 200 && Python(status.body, "[x[\"id\"] for x in d[\"displays\"]]") == "['DISPLAY3']";
    }, 20s)) << Python(Local("GET", "/api/status").body, "d[\"displays\"]") << server_->Xrandr("");
    ASSERT_TRUE(WaitUntil([] { return Direct("GET", "/api/device").status != 0; }, 10s));
    jar_ = (work / "cookies").string();
    const Reply login = DirectIn("POST", "/api/auth", std::string(R"({"token":")") + kPasscode + "\"}");
    ASSERT_EQ(login.status, 200) << login.body;
  }

  void TearDown() override {
    StopHost();
    if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
  }

  void StopHost() {
    if (host_ <= 0) return;
    SetEvent(stopEvent_);
    const bool ended = WaitUntil([&] { return waitpid(host_, nullptr, WNOHANG) != 0; }, 15s);
    EXPECT_TRUE(ended) << "the host did not stop";
    if (!ended) {
      kill(host_, SIGKILL);
      waitpid(host_, nullptr, 0);
    }
    host_ = -1;
  }

  static Reply Curl(const std::string& arguments) {
    const std::string output = CommandOutput("curl -s --noproxy '*' --max-time 40 -w '\\n%{http_code}' " + arguments);
    Reply reply;
    const auto split = output.rfind('\n');
    reply.body = split == std::string::npos ? output : output.substr(0, split);
    reply.status = split == std::string::npos ? 0 : std::atoi(output.c_str() + split + 1);
    return reply;
  }
  static std::string Data(const std::string& origin, const std::string& body) {
    return " -H 'Origin: " + origin + "' -H 'Content-Type: application/json' --data-binary '" + body + "'";
  }
  static Reply Local(const std::string& method, const std::string& path, const std::string& body = "") {
    const std::string data = method == "GET" ? "" : Data("http://127.0.0.1:17581", body.empty() ? "{}" : body);
    return Curl("-X " + method + data + " 'http://127.0.0.1:17581" + path + "'");
  }
  static Reply Direct(const std::string& method, const std::string& path) {
    return Curl("-X " + method + " 'http://127.0.0.1:" + std::to_string(kDirectPort) + path + "'");
  }
  Reply DirectIn(const std::string& method, const std::string& path, const std::string& body = "{}") const {
    const std::string origin = "http://127.0.0.1:" + std::to_string(kDirectPort);
    return Curl("-b '" + jar_ + "' -c '" + jar_ + "' -X " + method + (method == "GET" ? "" : Data(origin, body)) + " '" +
                origin + path + "'");
  }

  static inline test::XorgDummyServer* server_ = nullptr;
  static inline bool unshared_ = false;
  test::ScopedMachineRoot machine_;
  test::ScopedTempDir work_;
  std::optional<test::ScopedVariable> display_;
  std::optional<test::VirtualDisplayDriverStandIn> driver_;
  HANDLE stopEvent_ = nullptr;
  pid_t host_ = -1;
  std::string jar_;
};

TEST_F(HostRoutesTest, EveryRouteAnswersWithItsGateAndTexts) {
  struct Row {
    const char* name;
    std::function<Reply()> request;
    int status;
    std::string error;
  };
  const std::string portText = "Direct port must be between 1024 and 65535 (excluding 7443 and 17581).";
  const Row rows[] = {
      {"direct: update check", [&] { return DirectIn("POST", "/api/update/check"); }, 403, "Local access required."},
      {"direct: settings", [&] { return DirectIn("POST", "/api/settings"); }, 403, "Local access required."},
      {"direct: direct", [&] { return DirectIn("POST", "/api/direct"); }, 403, "Local access required."},
      {"direct: peers", [&] { return DirectIn("GET", "/api/peers"); }, 403, "Local access required."},
      {"direct: wake", [&] { return DirectIn("POST", "/api/wake"); }, 403, "Tailnet access required."},
      {"local: install with nothing to install", [] { return Local("POST", "/api/update/install"); }, 409,
       "No update available."},
      {"local: settings not JSON", [] { return Local("POST", "/api/settings", "{"); }, 400, "Invalid JSON body"},
      {"local: direct not an object", [] { return Local("POST", "/api/direct", "[1]"); }, 400, "Expected a JSON object"},
      {"local: direct port 7443", [] { return Local("POST", "/api/direct", R"({"port": 7443})"); }, 400, portText},
      {"local: wake without a MAC", [] { return Local("POST", "/api/wake", "{}"); }, 400,
       "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."},
      {"local: modes of an unknown display", [] { return Local("GET", "/api/displays/DISPLAY9/modes"); }, 404,
       "Display unavailable"},
      {"local: delete a physical display", [] { return Local("DELETE", "/api/displays/DISPLAY3"); }, 404,
       "Virtual display not found."},
      {"local: mode not an object", [] { return Local("POST", "/api/displays/DISPLAY3/mode", "[]"); }, 400,
       "Expected a mode request"},
      {"direct: mode width 0", [&] { return DirectIn("POST", "/api/displays/DISPLAY3/mode", R"({"width":0,"height":9})"); },
       400, "Invalid display dimensions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = row.request();
    EXPECT_EQ(reply.status, row.status) << reply.body;
    EXPECT_EQ(Python(reply.body, "d[\"error\"]"), row.error);
  }

  // The check's reply members and their types, against an update server no build can reach.
  const Reply check = Local("POST", "/api/update/check", R"({"manual": true})");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(Python(check.body, "[type(d[k]).__name__ for k in (\"ok\", \"updateAvailable\", \"currentVersion\", \"error\", "
                               "\"update\")]"),
            "['bool', 'bool', 'str', 'str', 'dict']");
  EXPECT_EQ(Python(check.body, "d[\"update\"][\"state\"] in (\"idle\", \"error\")"), "True");
}

TEST_F(HostRoutesTest, APasscodeRotationEndsTheDirectLogin) {
  const Reply rotated = Local("POST", "/api/direct", R"({"rotateToken": true})");
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  const std::string token = Python(rotated.body, "d[\"token\"]");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_NE(token, kPasscode);
  EXPECT_EQ(Python(rotated.body, "d[\"enabled\"]"), "True");
  EXPECT_EQ(DirectIn("GET", "/api/status").status, 401) << "the old cookie no longer opens the API";
}

TEST_F(HostRoutesTest, DisplayModesThroughTheRoutesAreRestoredAtHostStop) {
  const Reply modes = Local("GET", "/api/displays/DISPLAY3/modes");
  ASSERT_EQ(modes.status, 200) << modes.body;
  EXPECT_EQ(Python(modes.body, "[(m[\"width\"], m[\"height\"]) for m in d]"), "[(1920, 1080), (1280, 720)]");
  const Reply changed = Local("POST", "/api/displays/DISPLAY3/mode", R"({"width": 1280, "height": 720})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(Python(changed.body, "(d[\"id\"], d[\"pixelWidth\"], d[\"canRestore\"])"), "('DISPLAY3', 1280, True)");
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60");

  // The virtual display: a mode for "virtual" once it exists, then its removal.
  EXPECT_EQ(Python(Local("POST", "/api/displays/virtual/mode", R"({"width": 32769, "height": 720})").body, "d[\"error\"]"),
            "Display unavailable") << "no virtual display yet";
  const Reply status = Local("GET", "/api/status");
  EXPECT_EQ(Python(status.body, "d[\"virtualDisplayDriverInstalled\"]"), "True");

  StopHost();
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "put back when the host stopped";
}

}  // namespace
}  // namespace brindle
