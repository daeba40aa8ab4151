// The host's route table as a whole: Brindle.exe --host in a network namespace of its own (its
// own 127.0.0.1:17581 and machine model) on Xorg with the dummy driver and the virtual display
// driver's stand-in, with Direct Network on, and the stand-in update server on port 443 as the
// build's update host (named in the namespace's hosts file, its CA trusted by the machine model).
// curl is the client, as a local program (Host 127.0.0.1:17581, Origin on non-GET) and as a
// Direct Network browser (the cookie of POST "/api/auth" in curl's jar); python3's json reads
// every reply; xrandr judges the displays.
#include <gtest/gtest.h>
#include <fcntl.h>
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

#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "tests/e2e/tailnet_front.h"
#include "tests/rtc/command_output.h"
#include "tests/rtc/sdp_test_offers.h"
#include "tests/support/driver_package.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"
#include "tests/support/virtual_display_driver_standin.h"
#include "tests/support/wait_until.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Written into settings.json before the host starts, sent at login, and compared with the new
// token after a rotation.
constexpr char kPasscode[] = "0123456789abcdef0123456789abcdef";
constexpr int kDirectPort = 7444;
// Comes from a build macro. The hosts entry, the server's certificate and the manifest's URLs all
// use it, so they agree on one name.
constexpr char kUpdateHost[] = BRINDLE_UPDATE_HOST;

using test::Succeeds;
using test::WaitUntil;

// A status of 0 means that no HTTP answer came; the waits in SetUp rely on that while the host is
// still starting.
struct Reply {
  int status = 0;
  std::string body;
};

// What python3's json makes of a reply: `expression` over the parsed value `d`.
std::string Python(const std::string& body, const std::string& expression) {
  // The process id keeps test processes that run side by side apart. Within one process the name
  // is reused, so calls must not overlap.
  const fs::path file = fs::temp_directory_path() / ("brindle-reply-" + std::to_string(getpid()) + ".json");
  // The temporary stream closes at the end of this statement, so python3 finds the whole body on
  // disk.
  std::ofstream(file) << body;
  // The expression stands between single quotes for the shell, so it may hold double quotes but no
  // single quote. The result is what print writes: a boolean gives True, a list of one string
  // gives ['DISPLAY3'], and a bare string comes without quotes.
  std::string output =
      CommandOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")' '" +
                    file.string() + "'");
  fs::remove(file);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// How a test's host starts: elevated or not, with the driver installed or waiting for its install.
struct HostOptions {
  // Reaches the host as 1 or 0 in the environment variable named by platform::kElevatedVariable.
  bool elevated = false;
  bool driverInstalled = true;
  // Tailscale's service and HTTPS proxy in front of the host, and a tailnet peer's namespace.
  bool tailnet = false;
};

// Given to the proxy as its name and expected back in the status reply's "url", as https, this
// name and port 7443.
constexpr char kTailnetName[] = "hosta.tail1234.ts.net";
constexpr char kHostTailnetAddress[] = "100.64.0.1";
constexpr char kPeerAddress[] = "100.64.0.9";

// One network namespace and X server for the suite: the test process joins the namespace before
// the server starts, so the host (run inside it for its hosts file) reaches this server by its
// abstract socket and never another test's server of the same number. Each test has its own host,
// with the update server beside it.
class HostRoutesTest : public ::testing::Test {
 protected:
  // The order matters: the namespace must exist before the process can join it, and the join must
  // come before Xorg starts, because a child process inherits its parent's network namespace. A
  // return before the server is made leaves server_ null, which SetUp checks before it uses the
  // server.
  static void SetUpTestSuite() {
    for (const char* tool : {"curl", "python3", "Xorg", "xrandr", "ip", "zip"}) {
      if (!Succeeds(std::string("command -v ") + tool)) return;
    }
    suiteNs_ = new test::NetworkNamespace("hroute");
    if (!suiteNs_->ok()) return;
    const int joined = open(("/run/netns/" + suiteNs_->name()).c_str(), O_RDONLY | O_CLOEXEC);
    // setns moves only the calling thread, so the server has to be started from this same thread.
    if (joined < 0 || setns(joined, CLONE_NEWNET) != 0) return;
    close(joined);
    server_ = new test::XorgDummyServer();
    if (!server_->started() || !server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, true)) return;
  }
  // The server goes first because it runs inside the namespace.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete suiteNs_;
    suiteNs_ = nullptr;
  }
  // SetUp calls this, not the constructor, so a derived fixture's override takes effect.
  virtual HostOptions Options() const { return {}; }

  void SetUp() override {
    if (suiteNs_ == nullptr || !suiteNs_->ok()) GTEST_SKIP() << "no network namespace (not root)";
    if (server_ == nullptr || !server_->started()) GTEST_SKIP() << "no Xorg with the dummy driver";
    const HostOptions options = Options();
    // A mode left by an earlier test's host (a failed one) would hide this test's own changes.
    server_->Xrandr("--output DUMMY2 --mode 1920x1080_60");
    // DUMMY1 is the output that carries the virtual display, so a test must begin with it dark.
    server_->Xrandr("--output DUMMY1 --off");
    // Set in this process's environment, which the forked host inherits.
    display_.emplace("DISPLAY", server_->displayName());
    driver_.emplace(*server_, test::VirtualDisplayDriverOptions{.deviceListed = options.driverInstalled});
    StartUpdateServer();

    const fs::path work = work_.path();
    // The program with the model tools it links into System32.
    for (const char* file : {"Brindle.exe", "sc.exe", "icacls.exe", "pnputil.exe"}) {
      fs::copy_file(test::BinDir() / file, work / file);
    }
    fs::copy(test::BinDir() / "Web", work / "Web", fs::copy_options::recursive);
    // The folder C:\\ProgramData\\Brindle as the machine model lays it out on disk.
    const fs::path settings = machine_.path() / "C" / "ProgramData" / "Brindle";
    fs::create_directories(settings);
    // Direct Network is on from the first start with a known port and passcode, so no test has to
    // enable it through the API.
    std::ofstream(settings / "settings.json") << R"({"directNetwork":{"enabled":true,"port":)" << kDirectPort
                                              << R"(,"token":")" << kPasscode << R"("}})";
    fs::create_directories(work / "tmp");
    if (options.tailnet) StartTailnet();
    // Manual reset and not yet signalled: once StopHost sets it, it stays set, so a wait that
    // begins later still sees it.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    host_ = fork();
    if (host_ == 0) {
      // In a process group of its own the host does not get signals meant for the test's group,
      // such as Ctrl-C in a terminal; StopHost ends it instead.
      setpgid(0, 0);
      const std::string program = (work / "Brindle.exe").string();
      const std::string tmp = "TMPDIR=" + (work / "tmp").string();
      const std::string elevated = std::string(platform::kElevatedVariable) + "=" + (options.elevated ? "1" : "0");
      // ip enters the namespace and then runs env in its own place, and env does the same with the
      // program. The process id from fork therefore stays the one that StopHost waits for and
      // kills.
      execlp("ip", "ip", "netns", "exec", ns_.name().c_str(), "env", tmp.c_str(), elevated.c_str(), program.c_str(),
             "--host", static_cast<char*>(nullptr));
      // Reached only if execlp fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    // Up once its status lists the X server's monitor.
    ASSERT_TRUE(WaitUntil([&] {
      const Reply status = Local("GET", "/api/status");
      return status.status == 200 && Python(status.body, "[x[\"id\"] for x in d[\"displays\"]]") == "['DISPLAY3']";
    }, 45s)) << Python(Local("GET", "/api/status").body, "d[\"displays\"]") << server_->Xrandr("");
    // Any HTTP status will do, a refusal included: it proves that the Direct port is listening.
    ASSERT_TRUE(WaitUntil([&] { return Direct("GET", "/api/device").status != 0; }, 10s));
    if (options.tailnet) {
      ASSERT_TRUE(WaitUntil([&] {
        return Python(Local("GET", "/api/status").body, "d[\"url\"]") == std::string("https://") + kTailnetName + ":7443";
      }, 30s)) << Local("GET", "/api/status").body;
    }
    // Must be set before the first DirectIn, which passes this path to curl for both reading and
    // writing cookies.
    jar_ = (work / "cookies").string();
    // The cookie from this reply is what later DirectIn calls present; Direct sends none and so
    // stays a caller without a login.
    const Reply login = DirectIn("POST", "/api/auth", std::string(R"({"token":")") + kPasscode + "\"}");
    ASSERT_EQ(login.status, 200) << login.body;
  }

  // Tailscale in front of the host, with one peer device, 100.64.0.9, on a veth link.
  void StartTailnet() {
    // Runs before the fork, so the tailnet is already there when the host first looks. The proxy
    // gets the host's namespace, the model's root folder and the test's CA.
    tailnet_ = std::make_unique<test::TailnetFront>(
        test::TailnetFront::Options{.tailnetName = kTailnetName,
                                    .hostAddress = kHostTailnetAddress,
                                    .hostNamespace = &ns_,
                                    .devices = {{"hrpeer", kHostTailnetAddress, kPeerAddress}},
                                    .machineRoot = machine_.path(),
                                    .folder = dir_.path() / "proxy"},
        ca_);
    ASSERT_TRUE(tailnet_->ok());
  }
  // A browser on the tailnet peer, through Tailscale's proxy (same-origin Origin on non-GET).
  Reply Tailnet(const std::string& method, const std::string& path, const std::string& body = "{}") const {
    // Index 0 is the only entry in the device list, the peer at kPeerAddress.
    const test::TailnetReply reply = tailnet_->Request(0, method, path, body);
    return {reply.status, reply.body};
  }

  // The update host's manifest: no release for this platform unless a test serves one, and the
  // display driver's signed package.
  void StartUpdateServer() {
    // Each step builds on an earlier one: the CA must exist before the model trusts it and before
    // it issues the server's certificate and the driver's signer. The manifest comes last because
    // it quotes the package's digest and the plan names its zip file.
    ASSERT_TRUE(ca_.ok());
    ca_.TrustIn(machine_.path());
    // Inside the namespace the update host's name leads to this machine, where the server listens
    // on 443 with a certificate for that same name.
    ns_.SetHosts(std::string("127.0.0.1 ") + kUpdateHost + "\n");
    updates_ = std::make_unique<test::PeerHttpsServer>(test::PeerHttpsServer::Options{
        .certificate = ca_.Issue("update-host", {kUpdateHost}), .folder = dir_.path() / "srv", .port = 443,
        .netns = ns_.name()});
    ASSERT_TRUE(updates_->ok());
    driverPackage_ = test::MakeDriverPackage(dir_.path(), "vdd", ca_.IssueSigner("driver", "Driver Publisher"));
    ServeManifest("");
  }
  // `platforms` is the manifest's "platforms" member, or empty for none.
  void ServeManifest(const std::string& platforms) const {
    const std::string drivers =
        test::DriverManifestMember({std::string("https://") + kUpdateHost + "/vdd.zip"}, driverPackage_.sha256);
    // With an empty argument the manifest has just "version" and "drivers"; otherwise the text is
    // added unchanged as "platforms", so it must be valid JSON.
    const std::string manifest = R"({"version": "99.0.0", "drivers": )" + drivers +
                                 (platforms.empty() ? "" : ", \"platforms\": " + platforms) + "}";
    // The manifest is itself JSON carried as a string in the plan, hence the quoting. The plan
    // answers two paths, /latest.json and /vdd.zip, under whatever host name is asked for. A test
    // can call this again while the server runs to replace what it serves.
    updates_->SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": )" + test::JsonQuoted(manifest) +
                      R"(}, "/vdd.zip": {"file": ")" + driverPackage_.zip.string() + "\"}}}}");
  }
  // Matches the exact path against the server's own record, so a test can tell what the host
  // fetched without asking the host.
  bool Requested(const std::string& path) const {
    for (const test::ServedRequest& request : updates_->Requests()) {
      if (request.path == path) return true;
    }
    return false;
  }

  // GoogleTest calls this even when SetUp failed or skipped, so host_ may still be -1 and the
  // event null. The event is closed last because StopHost signals it.
  void TearDown() override {
    StopHost();
    if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
  }

  // May be called twice: tests that check what the host restores call it themselves, and TearDown
  // then finds host_ at -1 and does nothing.
  void StopHost() {
    if (host_ <= 0) return;
    SetEvent(stopEvent_);
    // waitpid gives 0 while the host still runs and its process id once it has ended, which also
    // reaps it. The 15 s leave it time to put display modes back.
    const bool ended = WaitUntil([&] { return waitpid(host_, nullptr, WNOHANG) != 0; }, 15s);
    EXPECT_TRUE(ended) << "the host did not stop";
    if (!ended) {
      kill(host_, SIGKILL);
      // A killed child still has to be reaped, or it would remain as a zombie while the later
      // tests run.
      waitpid(host_, nullptr, 0);
    }
    host_ = -1;
  }

  // curl inside the host's namespace.
  Reply Curl(const std::string& arguments) const {
    // curl writes the status on a line of its own after the body, so a body {} with status 200
    // arrives as {}, a newline and 200. Splitting at the last newline leaves newlines inside the
    // body alone.
    const std::string output =
        CommandOutput(ns_.Exec() + "curl -s --noproxy '*' --max-time 60 -w '\\n%{http_code}' " + arguments);
    Reply reply;
    const auto split = output.rfind('\n');
    reply.body = split == std::string::npos ? output : output.substr(0, split);
    // Without an answer curl prints 000, which becomes 0.
    reply.status = split == std::string::npos ? 0 : std::atoi(output.c_str() + split + 1);
    return reply;
  }
  // The body goes between single quotes for the shell, so it must not contain one.
  static std::string Data(const std::string& origin, const std::string& body) {
    return " -H 'Origin: " + origin + "' -H 'Content-Type: application/json' --data-binary '" + body + "'";
  }
  Reply Local(const std::string& method, const std::string& path, const std::string& body = "") {
    // A GET carries neither Origin nor body. Other methods send {} when no body is given, so a
    // test that wants a malformed body has to pass it, as the "{" row does.
    const std::string data = method == "GET" ? "" : Data("http://127.0.0.1:17581", body.empty() ? "{}" : body);
    return Curl("-X " + method + data + " 'http://127.0.0.1:17581" + path + "'");
  }
  Reply Direct(const std::string& method, const std::string& path) {
    return Curl("-X " + method + " 'http://127.0.0.1:" + std::to_string(kDirectPort) + path + "'");
  }
  Reply DirectIn(const std::string& method, const std::string& path, const std::string& body = "{}") const {
    const std::string origin = "http://127.0.0.1:" + std::to_string(kDirectPort);
    // The same file is read with -b and written with -c, so a cookie set by one call goes out with
    // the next.
    return Curl("-b '" + jar_ + "' -c '" + jar_ + "' -X " + method + (method == "GET" ? "" : Data(origin, body)) + " '" +
                origin + path + "'");
  }

  static inline test::XorgDummyServer* server_ = nullptr;
  test::ScopedMachineRoot machine_;
  test::ScopedTempDir work_;
  test::ScopedTempDir dir_;
  static inline test::NetworkNamespace* suiteNs_ = nullptr;
  const test::NetworkNamespace& ns_ = *suiteNs_;
  // Built from dir_, so it has to be declared after it.
  test::TestCa ca_{dir_.path() / "ca"};
  // Members are destroyed in reverse order, so the proxy and the update server go before the CA
  // and the folder that holds their files. TearDown has stopped the host by then.
  std::unique_ptr<test::PeerHttpsServer> updates_;
  std::unique_ptr<test::TailnetFront> tailnet_;
  test::DriverPackage driverPackage_;
  std::optional<test::ScopedVariable> display_;
  std::optional<test::VirtualDisplayDriverStandIn> driver_;
  HANDLE stopEvent_ = nullptr;
  pid_t host_ = -1;
  std::string jar_;
};

// Runs a table of requests that must all be refused, each with its exact status and error text.
// The direct rows carry a valid cookie, so their 403 comes from the route's own gate and not from
// a missing login. The last row passes the gate and fails on its values instead, with 400.
TEST_F(HostRoutesTest, EveryRouteAnswersWithItsGateAndTexts) {
  struct Row {
    const char* name;
    std::function<Reply()> request;
    int status;
    std::string error;
  };
  // 7443 lies within 1024 to 65535, so the row that sends it tests the exclusion and not the
  // range.
  const std::string portText = "Direct port must be between 1024 and 65535 (excluding 7443 and 17581).";
  const Row rows[] = {
      {"direct: update check", [&] { return DirectIn("POST", "/api/update/check"); }, 403, "Local access required."},
      {"direct: settings", [&] { return DirectIn("POST", "/api/settings"); }, 403, "Local access required."},
      {"direct: direct", [&] { return DirectIn("POST", "/api/direct"); }, 403, "Local access required."},
      {"direct: peers", [&] { return DirectIn("GET", "/api/peers"); }, 403, "Local access required."},
      {"direct: wake", [&] { return DirectIn("POST", "/api/wake"); }, 403, "Tailnet access required."},
      {"local: install with nothing to install", [&] { return Local("POST", "/api/update/install"); }, 409,
       "No update available."},
      {"local: settings not JSON", [&] { return Local("POST", "/api/settings", "{"); }, 400, "Invalid JSON body"},
      {"local: direct not an object", [&] { return Local("POST", "/api/direct", "[1]"); }, 400, "Expected a JSON object"},
      {"local: direct port 7443", [&] { return Local("POST", "/api/direct", R"({"port": 7443})"); }, 400, portText},
      {"local: wake without a MAC", [&] { return Local("POST", "/api/wake", "{}"); }, 400,
       "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."},
      {"local: modes of an unknown display", [&] { return Local("GET", "/api/displays/DISPLAY9/modes"); }, 404,
       "Display unavailable"},
      {"local: delete a physical display", [&] { return Local("DELETE", "/api/displays/DISPLAY3"); }, 404,
       "Virtual display not found."},
      {"local: mode not an object", [&] { return Local("POST", "/api/displays/DISPLAY3/mode", "[]"); }, 400,
       "Expected a mode request"},
      {"direct: mode width 0", [&] { return DirectIn("POST", "/api/displays/DISPLAY3/mode", R"({"width":0,"height":9})"); },
       400, "Invalid display dimensions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The request is a stored function, so it runs here, under its row's trace, and not while the
    // table is being built.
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
  // The manifest names no platforms, so both outcomes of the check are accepted.
  EXPECT_EQ(Python(check.body, "d[\"update\"][\"state\"] in (\"idle\", \"error\")"), "True");
}

TEST_F(HostRoutesTest, APasscodeRotationEndsTheDirectLogin) {
  const Reply rotated = Local("POST", "/api/direct", R"({"rotateToken": true})");
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  // The new token must be 32 lowercase hex digits and differ from the one in settings.json.
  const std::string token = Python(rotated.body, "d[\"token\"]");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_NE(token, kPasscode);
  EXPECT_EQ(Python(rotated.body, "d[\"enabled\"]"), "True");
  // The jar still holds the cookie from SetUp's login, made with the old passcode. A 401 shows
  // that the rotation ended that login and did not merely change what the next one needs.
  EXPECT_EQ(DirectIn("GET", "/api/status").status, 401) << "the old cookie no longer opens the API";
}

TEST_F(HostRoutesTest, DisplayModesThroughTheRoutesAreRestoredAtHostStop) {
  const Reply modes = Local("GET", "/api/displays/DISPLAY3/modes");
  ASSERT_EQ(modes.status, 200) << modes.body;
  // These are the two modes that SetUpTestSuite gave DUMMY2, in the same order.
  EXPECT_EQ(Python(modes.body, "[(m[\"width\"], m[\"height\"]) for m in d]"), "[(1920, 1080), (1280, 720)]");
  const Reply changed = Local("POST", "/api/displays/DISPLAY3/mode", R"({"width": 1280, "height": 720})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(Python(changed.body, "(d[\"id\"], d[\"pixelWidth\"], d[\"canRestore\"])"), "('DISPLAY3', 1280, True)");
  // The host's DISPLAY3 is the X server's DUMMY2. Asking the server as well shows that the mode
  // really changed and was not just reported.
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60");

  // The virtual display: a mode for "virtual" once it exists, then its removal.
  EXPECT_EQ(Python(Local("POST", "/api/displays/virtual/mode", R"({"width": 32769, "height": 720})").body, "d[\"error\"]"),
            "Display unavailable") << "no virtual display yet";
  const Reply status = Local("GET", "/api/status");
  EXPECT_EQ(Python(status.body, "d[\"virtualDisplayDriverInstalled\"]"), "True");

  // Returns once the host process has ended, so the mode read next is the one it left behind.
  StopHost();
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "put back when the host stopped";
}

TEST_F(HostRoutesTest, AVirtualDisplayIsAddedChangedAndRemovedThroughTheRoutes) {
  EXPECT_EQ(Python(Local("POST", "/api/displays", R"({"width": 639})").body, "d[\"error\"]"),
            "Invalid display dimensions");
  // With no size in the request the display comes up at 1920x1080, as the next checks expect.
  const Reply added = Local("POST", "/api/displays", "{}");
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(Python(added.body, "(d[\"id\"], d[\"pixelWidth\"], d[\"pixelHeight\"], d[\"isVirtual\"])"),
            "('DISPLAY2', 1920, 1080, True)");
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "vdd_1920x1080_60");
  // An output can have a mode without being a monitor, so the monitor list is checked too, here
  // and after the removal.
  EXPECT_NE(server_->Xrandr("--listmonitors").find("DUMMY1"), std::string::npos);

  // A Direct Network browser may change it too; then it goes away.
  const Reply changed = DirectIn("POST", "/api/displays/virtual/mode", R"({"width": 1280, "height": 720})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(Python(changed.body, "(d[\"id\"], d[\"pixelWidth\"])"), "('DISPLAY2', 1280)");
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "vdd_1280x720_60");
  const Reply removed = Local("DELETE", "/api/displays/virtual");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body, "{}");
  EXPECT_EQ(server_->Xrandr("--listmonitors").find("DUMMY1"), std::string::npos);
  // Adding, changing and removing the virtual display must leave the physical monitor's mode
  // alone.
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
}

TEST_F(HostRoutesTest, AnAvailableUpdateIsFoundAndADirectBrowserStartsIt) {
  // Replaces the manifest from SetUp with one that has a package for this platform. The plan has
  // no entry for the package's path; the test needs only the request for it and the error state
  // that follows.
  ServeManifest(std::string(R"({"windows-x64": {"version": "99.0.0", "urls": ["https://)") + kUpdateHost +
                R"(/p/package.zip"], "sha256": ")" + std::string(64, '0') + "\"}}");
  const Reply check = Local("POST", "/api/update/check", R"({"manual": true})");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(Python(check.body, "(d[\"ok\"], d[\"updateAvailable\"], d[\"update\"][\"available\"])"),
            "(True, True, '99.0.0')");
  EXPECT_EQ(Python(Direct("POST", "/api/update/check").body, "d[\"error\"]"), "Authentication required.")
      << "without its cookie a Direct caller is not let in";

  // Any caller the gate let in starts it; the download begins (its digest then stops it).
  const Reply install = DirectIn("POST", "/api/update/install", R"({"relaunchPanel": true, "panelPid": 4242})");
  ASSERT_EQ(install.status, 200) << install.body;
  EXPECT_EQ(Python(install.body, "type(d[\"update\"]).__name__"), "dict");
  // The install reply comes back before the download is over, so both the request and the final
  // state have to be waited for.
  EXPECT_TRUE(WaitUntil([&] { return Requested("/p/package.zip"); }, 15s));
  EXPECT_TRUE(WaitUntil([&] {
    return Python(Local("GET", "/api/status").body, "d[\"update\"][\"state\"]") == "error";
  }, 15s)) << Local("GET", "/api/status").body;
}

// Without the driver: a host that is not elevated cannot install it.
class HostWithoutDriverTest : public HostRoutesTest {
 protected:
  // Differs from the base fixture only in the driver; elevated is spelled out because the refusal
  // depends on it.
  HostOptions Options() const override { return {.elevated = false, .driverInstalled = false}; }
};

TEST_F(HostWithoutDriverTest, AddingAVirtualDisplayAsksForTheDriver) {
  const Reply refused = Local("POST", "/api/displays", "{}");
  EXPECT_EQ(refused.status, 412) << refused.body;
  // The code is a fixed value beside the longer message, and both are part of the reply this test
  // holds the host to.
  EXPECT_EQ(Python(refused.body, "d[\"code\"]"), "vdd-not-installed");
  EXPECT_EQ(Python(refused.body, "d[\"error\"]"),
            "Virtual Display Driver is not installed. Click Add Virtual Display in the Brindle panel on Windows to "
            "install it in one click.");
  EXPECT_EQ(Python(Local("GET", "/api/status").body, "d[\"virtualDisplayDriverInstalled\"]"), "False");
  // The refusal must come before any download: the package is on offer, yet nobody asked for it.
  EXPECT_FALSE(Requested("/vdd.zip"));
}

// Without the driver, elevated: the route downloads the driver from the update host's manifest and
// installs it.
class ElevatedHostWithoutDriverTest : public HostRoutesTest {
 protected:
  HostOptions Options() const override { return {.elevated = true, .driverInstalled = false}; }
};

// One POST has to fetch the package, install the driver and add the display before it answers, so
// the checks after it need no waiting.
TEST_F(ElevatedHostWithoutDriverTest, AddingAVirtualDisplayInstallsTheDriverFirst) {
  const Reply added = Local("POST", "/api/displays", "{}");
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(Python(added.body, "(d[\"id\"], d[\"pixelWidth\"], d[\"pixelHeight\"], d[\"isVirtual\"])"),
            "('DISPLAY2', 1920, 1080, True)");
  EXPECT_TRUE(Requested("/vdd.zip"));
  EXPECT_TRUE(driver_->Started());
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "vdd_1920x1080_60");
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_EQ(Python(Local("GET", "/api/status").body, "d[\"virtualDisplayDriverInstalled\"]"), "True");
  std::ifstream log(machine_.path() / "programs" / "pnputil.exe.log");
  std::string line;
  // The log has one line per run with tab-separated arguments, so the first line must begin with
  // /add-driver and a tab.
  EXPECT_TRUE(std::getline(log, line) && line.rfind("/add-driver\t", 0) == 0) << line;
  EXPECT_FALSE(std::getline(log, line)) << "pnputil ran once";
  EXPECT_EQ(Local("DELETE", "/api/displays/virtual").status, 200);
}

// A browser on a tailnet peer, through Tailscale's proxy.
class TailnetHostRoutesTest : public HostRoutesTest {
 protected:
  HostOptions Options() const override { return {.tailnet = true}; }
};

// Compares with the Direct rows of the first table: wake and install get past the gate here and
// fail on their content with 400 and 409, while settings, peers, direct and the update check stay
// closed with 403. The texts differ by caller too: peers answers "Local settings required" here
// but "Local access required." to a Direct browser.
TEST_F(TailnetHostRoutesTest, TailnetCallersMeetTheLocalOnlyGates) {
  struct Row {
    const char* name;
    std::string method, path, body;
    int status;
    std::string error;
  };
  const Row rows[] = {
      {"update check", "POST", "/api/update/check", "{}", 403, "Local access required."},
      {"peers", "GET", "/api/peers", "", 403, "Local settings required"},
      {"settings", "POST", "/api/settings", "{}", 403, "Local settings required"},
      {"direct", "POST", "/api/direct", R"({"enabled": false})", 403, "Local access required."},
      {"wake naming a cached device", "POST", "/api/wake", R"({"peer": "alpha"})", 400,
       "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."},
      {"install with nothing to install", "POST", "/api/update/install", R"({"relaunchPanel": true})", 409,
       "No update available."},
      {"modes of an unknown display", "GET", "/api/displays/DISPLAY9/modes", "", 404, "Display unavailable"},
      {"virtual display width 639", "POST", "/api/displays", R"({"width": 639})", 400, "Invalid display dimensions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = Tailnet(row.method, row.path, row.body);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    EXPECT_EQ(Python(reply.body, "d[\"error\"]"), row.error);
  }
  // What a tailnet browser may do: read the status, add a virtual display and change modes.
  EXPECT_EQ(Tailnet("GET", "/api/status").status, 200);
  // Has to come before the width checks: without a virtual display the mode route answers "Display
  // unavailable" whatever the width, as the mode test above shows.
  const Reply added = Tailnet("POST", "/api/displays", "{}");
  ASSERT_EQ(added.status, 200) << added.body;
  for (const char* width : {"0", "32769"}) {
    SCOPED_TRACE(width);
    const Reply refused =
        Tailnet("POST", "/api/displays/virtual/mode", std::string(R"({"height": 720, "width": )") + width + "}");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(Python(refused.body, "d[\"error\"]"), "Invalid display dimensions");
  }
  EXPECT_EQ(Tailnet("DELETE", "/api/displays/virtual").status, 200);
  const Reply changed = Tailnet("POST", "/api/displays/DISPLAY3/mode", R"({"width": 1280, "height": 720})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60");
  StopHost();
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "put back when the host stopped";
}

TEST_F(TailnetHostRoutesTest, AModeSetForASessionIsPutBackAboutThreeSecondsAfterTheLastSessionEnds) {
  std::string sdp;
  // The offer's line ends cannot stand raw inside a JSON string, so each CR or LF becomes its
  // two-character escape. Nothing else is escaped, so the offer must hold no double quote or
  // backslash.
  for (char c : rtc_test::StandardOffer()) sdp += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  const Reply offer = Tailnet("POST", "/api/offer", R"({"displayID": "DISPLAY3", "fps": 30, "sdp": ")" + sdp + "\"}");
  ASSERT_EQ(offer.status, 200) << offer.body;
  const std::string session = Python(offer.body, "d[\"sessionID\"]");
  ASSERT_FALSE(session.empty());

  // The session id ties the mode to the session, so its end, and not the host's stop, is what puts
  // the old mode back.
  const Reply changed =
      Tailnet("POST", "/api/displays/DISPLAY3/mode", R"({"width": 1280, "height": 720, "sessionID": ")" + session + "\"}");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60");
  // Longer than the 3 s delay plus the 1 s poll, so a countdown that wrongly began with the mode
  // change would show here.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60") << "kept while the session lives";

  ASSERT_EQ(Tailnet("DELETE", "/api/sessions/" + session).status, 200);
  // Taken after the DELETE has answered, so the measured time can be a little shorter than the
  // host's own delay; the lower bound of 2.5 s allows for that. The longest expected wait is 3 s
  // plus 1 s of polling, which leaves 2 s of slack below the upper bound.
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([] { return server_->CurrentMode("DUMMY2") == "1920x1080_60"; }, 10s));
  const auto took = std::chrono::steady_clock::now() - ended;
  EXPECT_GE(took, 2500ms);
  EXPECT_LE(took, 6000ms) << "3 s after the last session, on the maintenance loop's 1 s poll";
}

}  // namespace
}  // namespace brindle
