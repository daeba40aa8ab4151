// The command line's commands in this process against a scripted host on 127.0.0.1:17581 (our
// HttpServer answering fixtures and recording requests), inside a network namespace of this
// test program's own; and the commands that work without any host.
#include "app/cli/cli_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/cli/cli_output.h"
#include "app/mode_entries.h"
#include "foundation/json_parser.h"
#include "host/http/http_request.h"
#include "host/http/http_server.h"
#include "network/direct_network_settings.h"
#include "tests/support/network_namespace.h"
#include "tests/support/private_network.h"
#include "tests/support/resetting_listener.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// Runs the commands' own functions inside the test process, captures their exit code and both
// output streams, and compares these with exact texts. A scripted HTTP server on a thread of its
// own plays the host: a test sets a reply for a path, runs a command through Cli or Capture, then
// reads the log of requests that came in. Replies, log and status counter are shared by the two
// threads under one mutex. Commands that must find no host run before a FakeHost exists in their
// test, since the port is open for as long as that object lives.
class PrivateNetwork : public ::testing::Environment {
 public:
  // GoogleTest runs no test after a fatal failure here, so the commands never reach port 17581 of
  // the network outside the namespace.
  void SetUp() override { ASSERT_TRUE(test::EnterPrivateLoopbackNetwork()); }
};
// The initializer registers the environment before RUN_ALL_TESTS starts. GoogleTest owns the
// object from then on and deletes it, so nothing here may.
const auto* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// The defaults are a success with an empty JSON object, so `{.body = ...}` alone scripts a 200 and
// `{}` scripts an answer without any members.
struct Reply {
  int status = 200;
  std::string body = "{}";
  // Holds the reply back for this long after the request was logged; the time-out test uses it to
  // outlast the client.
  int delayMs = 0;
};

// One request as the host saw it. A header that the client did not send is compared as an empty
// string, which is how the tests show that no content type went out.
struct Received {
  std::string method;
  std::string path;
  std::string origin;
  std::string contentType;
  std::string body;
};

// The host's routes that the commands call, each answering what the test scripted.
class FakeHost {
 public:
  FakeHost() {
    for (const char* path : {"/api/status", "/api/update/check", "/api/update/install", "/api/direct", "/api/displays"}) {
      // `path` is captured by value: it points at a string literal and so outlives the loop.
      // `this` is captured too, so the object has to stay where it is while the server runs.
      const auto handler = [this, path](HttpRequest& request, HttpResponse& response) { Answer(path, request, response); };
      AddGetRoute(server_, path, handler);
      // Both methods lead to the same answer, so a command using the wrong one still gets its
      // reply; only the logged method shows the difference.
      AddPostRoute(server_, path, handler);
    }
    AddDeleteRoute(server_, "/api/displays/virtual", [this](HttpRequest& request, HttpResponse& response) {
      Answer("/api/displays/virtual", request, response);
    });
    // Listening comes before the thread, so a command run right after the constructor finds the
    // port open. ASSERT_EQ cannot be used in a constructor because it returns from the function,
    // so a port already taken is recorded as a failure while construction goes on.
    EXPECT_EQ(server_.Listen("127.0.0.1", 17581), 17581);
    thread_ = std::thread([this] { server_.Run(); });
  }
  ~FakeHost() {
    // Run has to return before the thread can be joined, so Stop comes first; joining first would
    // wait forever.
    server_.Stop();
    thread_.join();
  }
  // The reply stays in force for every later request to the path until another one replaces it, so
  // consecutive cases in one test have to script their paths again.
  void Script(const std::string& path, Reply reply) {
    std::lock_guard hold(mutex_);
    replies_[path] = std::move(reply);
  }
  // Returns a copy made under the lock, so a test can index into it while the server thread goes
  // on adding requests.
  std::vector<Received> Log() {
    std::lock_guard hold(mutex_);
    return log_;
  }
  // Status calls answered so far.
  int StatusCalls() {
    std::lock_guard hold(mutex_);
    return statusCalls_;
  }
  // `call` counts from the construction of the host, not from this call. With 5 and no calls so
  // far, calls 1 to 4 get a 503 and the fifth gets the reply; 0 lets the next call have it at
  // once; a number out of reach keeps the host unready.
  void AnswerStatusFrom(int call, Reply reply) {
    std::lock_guard hold(mutex_);
    statusFrom_ = call;
    replies_["/api/status"] = std::move(reply);
  }

 private:
  void Answer(const std::string& path, HttpRequest& request, HttpResponse& response) {
    // The answer for a path that the test has not scripted. Its error text would show up in the
    // command's output and so points at the missing script.
    Reply reply{.status = 404, .body = "{\"error\":\"no such route here\"}"};
    {
      // The lock covers only the log and the choice of the reply. It is released before the delay
      // below, so a test can still call Log or Script while a reply is being held back.
      std::lock_guard hold(mutex_);
      log_.push_back({request.method, request.path, GetRequestHeader(request, "origin"),
                      GetRequestHeader(request, "content-type"), request.body});
      const bool status = path == "/api/status";
      if (status) ++statusCalls_;
      // The status counter was raised just before, so the call that reaches the threshold is
      // itself answered with the script. Other paths ignore the threshold.
      if (auto it = replies_.find(path); it != replies_.end() && (!status || statusCalls_ >= statusFrom_)) {
        reply = it->second;
      } else if (status) {
        reply = Reply{.status = 503, .body = "{}"};
      }
    }
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    response.status = reply.status;
    response.body = reply.body;
  }

  HttpServer server_;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Received> log_;
  int statusCalls_ = 0;
  // Zero makes a scripted status count from the first call, which is what tests using Script alone
  // rely on.
  int statusFrom_ = 0;
};

// The code starts at -1, so a result that no command has filled in cannot pass for success.
struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// The capture belongs to the whole process and GoogleTest allows one per stream at a time, so
// calls must not be nested, and whatever another thread prints meanwhile ends up in the output
// too.
template <typename Command>
Output Capture(Command command) {
  Output output;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  output.code = command();
  output.out = ::testing::internal::GetCapturedStdout();
  output.err = ::testing::internal::GetCapturedStderr();
  return output;
}

// Puts the program's name at index 0 as in argv, so the first command word is at index 1, where
// RunCli gets it from a real start.
std::vector<std::string> Args(std::initializer_list<const char*> words) {
  std::vector<std::string> args = {"Brindle.exe"};
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

Output Cli(std::initializer_list<const char*> words) {
  const std::vector<std::string> args = Args(words);
  return Capture([&] { return RunCli(args); });
}

class CliCommandsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a fixture for each test, so this root is set up before the test body and
  // dropped after it. Stored settings are looked up under its path.
  test::ScopedMachineRoot machine_;
};

TEST_F(CliCommandsTest, UsageIsTheFixedTextAndEveryHelpWordExitsZero) {
  const std::string expected =
      "Brindle - Remote desktop over Tailscale\n"
      "\n"
      "Usage:\n"
      "  brindle                            Open the Brindle desktop window\n"
      "  brindle start [--headless]         Launch host in background and wait until ready\n"
      "  brindle stop                       Stop the running Brindle host\n"
      "  brindle status                     Show host status, URL, displays, and online peers\n"
      "  brindle url                        Print this device's HTTPS remote desktop URL\n"
      "  brindle update                     Check for updates and install if available\n"
      "  brindle direct on [--port N]       Enable Direct Network (LAN / VPN) listener\n"
      "  brindle direct off                 Disable Direct Network listener\n"
      "  brindle direct rotate-token        Generate a new Direct Network passcode\n"
      "  brindle display add [--width W] [--height H] [--hidpi]\n"
      "                                     Create or resize the virtual display\n"
      "  brindle display remove             Remove the virtual display\n"
      "  brindle wake <peer|mac>            Send Wake-on-LAN packet to an offline peer or MAC\n"
      "  brindle --help                     Show this help message\n";
  // The last entry has a word after `help`, which must be ignored rather than reported as an
  // unexpected argument.
  for (const auto& words : std::vector<std::vector<const char*>>{{"help"}, {"--help"}, {"-h"}, {"help", "x"}}) {
    std::vector<std::string> args = {"Brindle.exe"};
    args.insert(args.end(), words.begin(), words.end());
    SCOPED_TRACE(args[1]);
    const Output output = Capture([&] { return RunCli(args); });
    EXPECT_EQ(output.code, 0);
    EXPECT_EQ(output.out, expected);
    EXPECT_EQ(output.err, "");
  }
  // Visits the usage lines that start with exactly two spaces and `brindle`. Only the first search
  // goes without a leading newline; later hits begin on the newline, which is why the start is
  // moved one character on.
  for (std::size_t at = expected.find("  brindle ", 20); at != std::string::npos; at = expected.find("\n  brindle ", at)) {
    const std::size_t start = expected[at] == '\n' ? at + 1 : at;
    const std::size_t end = expected.find('\n', start);
    const std::string line = expected.substr(start, end - start);
    // Stops on the newline that ends this line rather than after it, because the next search needs
    // that newline as part of its match.
    at = end;
    // This command is too long for the column, so its description stands on the next line and
    // there is nothing to measure here.
    if (line.find("--hidpi") != std::string::npos) continue;
    // The index counts from 0. In the `wake` line, two spaces, 23 characters of command and 12
    // spaces fill indexes 0 to 36, so the description begins at 37.
    EXPECT_NE(line[37], ' ') << "descriptions begin at the 38th character: " << line;
    EXPECT_EQ(line[36], ' ') << line;
  }
}

TEST_F(CliCommandsTest, OptionNumbersAreWholeDecimalTexts) {
  EXPECT_EQ(ParseIntOption("7450"), 7450);
  EXPECT_EQ(ParseIntOption("-3"), -3);
  // The whole text has to be a number: a trailing letter, a space on either side or a hex prefix
  // spoils it, and the last value has only digits but does not fit a 32-bit int.
  for (const char* bad : {"", "abc", "74a", " 7", "7 ", "0x10", "99999999999"}) {
    EXPECT_EQ(ParseIntOption(bad), std::nullopt) << bad;
  }
  // When an option is repeated, its first value counts. An option without a value and an absent
  // option both give nullopt, so a caller cannot tell them apart by this result, yet `direct on
  // --port` is an error and `direct on` is not.
  EXPECT_EQ(OptionIntValue(Args({"direct", "on", "--port", "7450", "--port", "8000"}), "--port"), 7450);
  EXPECT_EQ(OptionIntValue(Args({"direct", "on", "--port"}), "--port"), std::nullopt);
  EXPECT_EQ(OptionIntValue(Args({"direct", "on"}), "--port"), std::nullopt);
}

// Each argument error is caught before anything reaches the host.
TEST_F(CliCommandsTest, ArgumentErrorsNameTheProblemAndSendNothing) {
  // The host is here for its log: a command that sent a request before checking its arguments
  // would leave an entry.
  FakeHost host;
  struct Case {
    std::vector<const char*> words;
    const char* error;
  };
  // 639 and 32769 lie one outside each limit of the display size. A `--width` at the end, without
  // its value, is reported as an unknown option, not as a bad dimension. Port texts here are not
  // numbers at all; a number that is merely reserved goes to a running host, as another test
  // shows.
  const std::vector<Case> cases = {
      {{"direct"}, "Usage: brindle direct on [--port N] | off | rotate-token"},
      {{"direct", "sideways"}, "Unknown direct subcommand: sideways"},
      {{"direct", "on", "--port", "abc"}, "Direct port must be between 1024 and 65535 (excluding 7443 and 17581)."},
      {{"direct", "on", "--port"}, "Direct port must be between 1024 and 65535 (excluding 7443 and 17581)."},
      {{"display"}, "Usage: brindle display <add|remove> [--width W] [--height H] [--hidpi]"},
      {{"display", "grow"}, "Unknown display action `grow`. Expected `add` or `remove`."},
      {{"display", "add", "--width", "639"}, "Invalid display dimension. Expected an integer between 640 and 32768."},
      {{"display", "add", "--height", "32769"}, "Invalid display dimension. Expected an integer between 640 and 32768."},
      {{"display", "add", "--width", "abc"}, "Invalid display dimension. Expected an integer between 640 and 32768."},
      {{"display", "add", "--width"}, "Unknown option `--width`."},
      {{"display", "add", "--depth", "3"}, "Unknown option `--depth`."},
      {{"wake"}, "Usage: brindle wake <peer|mac> [--broadcast <ip>]"},
      {{"wake", "pc", "--broadcast"}, "Missing IPv4 address after --broadcast."},
      {{"wake", "pc", "-x"}, "Unknown flag: -x"},
      {{"wake", "pc", "other"}, "Unexpected argument: other"},
      {{"wake", "pc", "--broadcast", "300.1.1.1"}, "Invalid broadcast IPv4 address: 300.1.1.1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"Brindle.exe"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.error);
    const Output output = Capture([&] { return RunCli(args); });
    EXPECT_EQ(output.code, 1);
    EXPECT_EQ(output.err, std::string("Error: ") + c.error + "\n");
    EXPECT_EQ(output.out, "");
  }
  // The log is never cleared, so this one check after the loop covers all the cases above.
  EXPECT_TRUE(host.Log().empty());
  // Asked for, the wake usage goes to standard output with exit code 0; after a missing argument
  // the same text is an error with exit code 1.
  const Output help = Cli({"wake", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, "Usage: brindle wake <peer|mac> [--broadcast <ip>]\n");
}

TEST_F(CliCommandsTest, UrlPrintsTheUrlOrSaysWhyNot) {
  // Has to stay above the host's declaration, as the port must still be closed.
  EXPECT_EQ(Cli({"url"}).err, "Error: Brindle is not running. Run `brindle start` first.\n") << "no host at all";
  FakeHost host;
  struct Case {
    const char* status;
    int code;
    const char* out;
    const char* err;
  };
  // The cases follow the order of the choice: a URL is printed, without one the network error is
  // given, and without either the URL is called not ready. An answer that is not a JSON object
  // counts as no host at all.
  const std::vector<Case> cases = {
      {R"({"url":"https://pc.tail.ts.net:7443"})", 0, "https://pc.tail.ts.net:7443\n", ""},
      {R"({"url":"","networkError":"Tailscale is not running."})", 1, "", "Error: Tailscale is not running.\n"},
      {R"({})", 1, "", "Error: Tailscale HTTPS URL is not ready yet.\n"},
      {R"([1,2])", 1, "", "Error: Brindle is not running. Run `brindle start` first.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    host.Script("/api/status", {.body = c.status});
    const Output output = Cli({"url"});
    EXPECT_EQ(output.code, c.code);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, c.err);
  }
  // The last logged request is that of the final case. The origin is sent even with a GET.
  const Received request = host.Log().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.origin, "http://127.0.0.1:17581");
  EXPECT_EQ(request.contentType, "");
}

TEST_F(CliCommandsTest, UpdateChecksThenInstallsOnlyANewerVersion) {
  FakeHost host;
  struct Case {
    const char* what;
    Reply check;
    Reply install;
    int code;
    const char* out;
    const char* err;
    bool installs;
  };
  // `updateAvailable` alone does not start an install: the first case sets it, but 1.2.0 is
  // offered to 1.2.0, and the third offers an empty version. The current version comes from
  // `currentVersion` or else from `update.current`. A check can fail with HTTP 200 through
  // `"ok":false`, while a missing `ok` is no failure. The refused installs expect an empty
  // standard output, so the `Updating` line is printed only after the host has accepted.
  const std::vector<Case> cases = {
      {"up to date with a version", {.body = R"({"ok":true,"currentVersion":"1.2.0","update":{"available":"1.2.0"},"updateAvailable":true})"},
       {}, 0, "Up to date (1.2.0).\n", "", false},
      {"up to date without a version", {.body = R"({"updateAvailable":false})"}, {}, 0, "Up to date.\n", "", false},
      {"current from the update object", {.body = R"({"update":{"current":"1.0.0","available":""},"updateAvailable":true})"},
       {}, 0, "Up to date (1.0.0).\n", "", false},
      {"newer", {.body = R"({"currentVersion":"1.0.0","update":{"available":"1.1.0"},"updateAvailable":true})"},
       {.body = "{}"}, 0, "Updating 1.0.0 -> 1.1.0...\n", "", true},
      {"install refused", {.body = R"({"currentVersion":"1.0.0","update":{"available":"1.1.0"},"updateAvailable":true})"},
       {.status = 409, .body = R"({"error":"An update is already running."})"}, 1, "", "Error: An update is already running.\n", true},
      {"install refused without a text", {.body = R"({"currentVersion":"1.0.0","update":{"available":"1.1.0"},"updateAvailable":true})"},
       {.status = 500, .body = "x"}, 1, "", "Error: Could not start update.\n", true},
      {"check says no", {.body = R"({"ok":false,"error":"Update server unreachable"})"}, {}, 1, "",
       "Error: Update server unreachable\n", false},
      {"check says no without a text", {.body = R"({"ok":false})"}, {}, 1, "", "Error: Could not check for updates.\n", false},
      {"check fails", {.status = 500, .body = R"({"error":"boom"})"}, {}, 1, "", "Error: boom\n", false},
      {"check answers no object", {.body = "[]"}, {}, 1, "", "Error: Could not check for updates.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Script("/api/update/check", c.check);
    host.Script("/api/update/install", c.install);
    // The log keeps growing over the cases, so each one looks only at the entries from this index
    // on.
    const std::size_t before = host.Log().size();
    const Output output = Cli({"update"});
    EXPECT_EQ(output.code, c.code);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, c.err);
    const std::vector<Received> log = host.Log();
    // One request for the check and a second only for an install. A fatal check, because the lines
    // below index into the log.
    ASSERT_EQ(log.size(), before + (c.installs ? 2 : 1));
    EXPECT_EQ(log[before].path, "/api/update/check");
    EXPECT_EQ(log[before].body, R"({"manual":true})");
    EXPECT_EQ(log[before].contentType, "application/json");
    if (c.installs) {
      EXPECT_EQ(log[before + 1].path, "/api/update/install");
      EXPECT_EQ(log[before + 1].body, "");
      EXPECT_EQ(log[before + 1].contentType, "") << "no body, no content type";
    }
  }
}

TEST_F(CliCommandsTest, UpdateTellsATimeOutFromNoHost) {
  EXPECT_EQ(Cli({"update"}).err, "Error: Brindle is not running. Run `brindle start` first.\n");
  FakeHost host;
  // The host takes the request but answers after 16 seconds, later than the client is willing to
  // wait. That gives a time-out, where a closed port gives the message above.
  host.Script("/api/update/check", {.body = "{}", .delayMs = 16000});
  const auto start = std::chrono::steady_clock::now();
  const Output output = Cli({"update"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(output.err, "Error: Timed out waiting for Brindle host to check for updates.\n");
  // The lower bound shows that the command really waited; the upper one shows that it gave up by
  // itself before the delayed reply was due.
  EXPECT_GE(waited, std::chrono::seconds(14));
  EXPECT_LT(waited, std::chrono::seconds(16));
}

TEST_F(CliCommandsTest, AResetConnectionIsReportedWithItsWinHttpError) {
  // Takes the host's port, so no FakeHost can exist in this test. Something does listen, so the
  // message must not be that Brindle is not running; 12030 is WinHTTP's code for a connection that
  // was reset or ended abnormally.
  test::ResettingListener listener(17581);
  ASSERT_TRUE(listener.listening());
  const Output output = Cli({"update"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "Error: Could not communicate with Brindle host (WinHTTP error 12030).\n");
}

TEST_F(CliCommandsTest, DirectAsksTheRunningHost) {
  FakeHost host;
  // The 7 among the URLs is not a string and must be left out of the printed list without spoiling
  // the rest.
  host.Script("/api/direct", {.body = R"({"enabled":true,"port":7450,"urls":["http://192.168.1.5:7450/?token=abc",7]})"});
  Output output = Cli({"direct", "on", "--port", "7450"});
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.out, "Direct:   enabled (port 7450)\nURLs:\n  - http://192.168.1.5:7450/?token=abc\n")
      << "handing out the link is what the command is for";
  EXPECT_EQ(host.Log().back().body, R"({"enabled":true,"port":7450})");
  EXPECT_EQ(host.Log().back().contentType, "application/json");

  // The reply has no port, so the report falls back to 7444.
  host.Script("/api/direct", {.body = R"({"enabled":false})"});
  output = Cli({"direct", "off"});
  EXPECT_EQ(output.out, "Direct:   disabled (port 7444)\n");
  EXPECT_EQ(host.Log().back().body, R"({"enabled":false})");
  // The reply is still the one for `off`; only the request matters here. It must carry no
  // `enabled` member, so that a new passcode does not also switch the listener.
  output = Cli({"direct", "rotate-token"});
  EXPECT_EQ(host.Log().back().body, R"({"rotateToken":true})");

  host.Script("/api/direct", {.status = 400, .body = R"({"error":"Port 7443 is reserved for Tailscale."})"});
  output = Cli({"direct", "on", "--port", "7443"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "Error: Port 7443 is reserved for Tailscale.\n") << "the host judges the port";
  // Without an error text in the reply, the command uses its own message.
  host.Script("/api/direct", {.status = 500, .body = ""});
  EXPECT_EQ(Cli({"direct", "on"}).err, "Error: Could not update Direct Network settings.\n");
}

TEST_F(CliCommandsTest, DisplayAddsWithDefaultsAndRemoves) {
  EXPECT_EQ(Cli({"display", "remove"}).err, "Error: Brindle is not running. Run `brindle start` first.\n");
  FakeHost host;
  // The pixel size is taken from the reply, not worked out: the request asks for no HiDPI, yet
  // 3840x2160 is printed.
  host.Script("/api/displays", {.body = R"({"width":1920,"height":1080,"pixelWidth":3840,"pixelHeight":2160})"});
  Output output = Cli({"display", "add"});
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.out, "Display:  1920x1080 (3840x2160 px)\n");
  EXPECT_EQ(host.Log().back().body, R"({"width":1920,"height":1080,"hiDPI":false})");
  host.Script("/api/displays", {.body = "{}"});
  output = Cli({"display", "add", "--hidpi", "--width", "2560", "--height", "1440"});
  EXPECT_EQ(output.out, "Display:  2560x1440 (2560x1440 px)\n") << "the request's size stands in";
  EXPECT_EQ(host.Log().back().body, R"({"width":2560,"height":1440,"hiDPI":true})");
  host.Script("/api/displays", {.status = 500, .body = R"({"error":"The display driver is not installed."})"});
  EXPECT_EQ(Cli({"display", "add"}).err, "Error: The display driver is not installed.\n");

  host.Script("/api/displays/virtual", {.body = "{}"});
  output = Cli({"display", "remove"});
  EXPECT_EQ(output.out, "Display:  removed\n");
  EXPECT_EQ(host.Log().back().method, "DELETE");
  // A 404 from the host is a failed removal, not a display that was already gone.
  host.Script("/api/displays/virtual", {.status = 404, .body = "{}"});
  EXPECT_EQ(Cli({"display", "remove"}).err, "Error: Could not remove virtual display.\n");
}

// start launches the tray (here without an X display, so it ends at once: the scripted host
// holds the port) and waits for a status with a URL or a network error.
TEST_F(CliCommandsTest, StartWaitsForTheHostsAnswerAndGivesUpAfterSixtyPolls) {
  const test::ScopedVariable noDisplay("DISPLAY", std::nullopt);
  FakeHost host;
  // The first four status calls get a 503, which must count as not ready yet and not as an error
  // that ends the wait.
  host.AnswerStatusFrom(5, {.body = R"({"name":"studio","networkError":"Tailscale is not running."})"});
  Output output = Cli({"start", "--headless"});
  EXPECT_EQ(output.code, 0) << output.err;
  EXPECT_EQ(host.StatusCalls(), 5) << "the first call, then polls until one answered";
  EXPECT_EQ(output.out.rfind("Device:   studio\n", 0), 0u) << output.out;
  EXPECT_NE(output.out.find("\nAction required:\n  - Tailscale is not running.\n"), std::string::npos) << output.out;

  // 1000 is out of reach: five calls have been made and this start adds 61, which makes 66.
  host.AnswerStatusFrom(1000, {});
  const int before = host.StatusCalls();
  output = Cli({"start"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "Error: Timed out waiting for Brindle host on 127.0.0.1:17581.\n");
  EXPECT_EQ(host.StatusCalls() - before, 61) << "the first call and 60 polls";

  // Zero is already passed by the counter, so the very first call of this start gets the ready
  // status.
  host.AnswerStatusFrom(0, {.body = R"({"name":"studio","url":"https://studio.tail.ts.net:7443","displays":[{"name":"A"}]})"});
  output = Cli({"start"});
  EXPECT_EQ(output.code, 0);
  EXPECT_NE(output.out.find("Status:   Ready\n"), std::string::npos) << "a ready host is only reported";
}

// Without a host, direct edits the stored settings itself; with a local address it prints the
// links to hand out.
TEST_F(CliCommandsTest, DirectWithoutAHostEditsTheStoredSettings) {
  // A LAN of this namespace's own: one veth pair, both ends here.
  ASSERT_TRUE(test::RunQuiet("ip link add brlan0 type veth peer name brlan1 && ip addr add 192.168.77.5/24 dev "
                             "brlan0 && ip link set brlan0 up && ip link set brlan1 up"));
  // With no host to judge the port, the command does so itself and refuses 7443 before saving.
  // With a running host the same number is sent on.
  Output output = Cli({"direct", "on", "--port", "7443"});
  EXPECT_EQ(output.err, "Error: Direct port must be between 1024 and 65535 (excluding 7443 and 17581).\n");
  EXPECT_FALSE(LoadDirectSettings().enabled) << "nothing saved";

  output = Cli({"direct", "on", "--port", "7450"});
  EXPECT_EQ(output.code, 0);
  DirectNetworkSettings stored = LoadDirectSettings();
  EXPECT_TRUE(stored.enabled);
  EXPECT_EQ(stored.port, 7450);
  ASSERT_EQ(stored.token.size(), 32u) << "enabling made a passcode";
  EXPECT_EQ(output.out, "Direct:   enabled (port 7450; starts on next `brindle start`)\nURLs:\n  - http://192.168.77.5:7450/?token=" +
                            stored.token + "\n");

  // Kept to show that the rotation really stored another passcode, not merely printed one.
  const std::string before = stored.token;
  output = Cli({"direct", "rotate-token"});
  stored = LoadDirectSettings();
  EXPECT_NE(stored.token, before);
  const std::size_t link = output.out.find("?token=");
  ASSERT_NE(link, std::string::npos) << output.out;
  // Skips the 7 characters of `?token=` and ends at the newline. With `link` at 60 and the newline
  // at 99, the length is 99 - 60 - 7 = 32.
  const std::string passcode = output.out.substr(link + 7, output.out.find('\n', link) - link - 7);
  EXPECT_EQ(passcode.size(), 32u);
  EXPECT_EQ(passcode.find_first_not_of("0123456789abcdef"), std::string::npos) << passcode;
  EXPECT_NE(output.out.find(stored.token), std::string::npos);

  output = Cli({"direct", "off"});
  EXPECT_EQ(output.out, "Direct:   disabled (port 7450; starts on next `brindle start`)\n");
  EXPECT_EQ(LoadDirectSettings().token, stored.token) << "switching off keeps the passcode";
}

// Settings this account cannot read (here a settings file that cannot be opened as one) are
// never replaced by defaults: offline direct fails with the store's own message.
TEST_F(CliCommandsTest, DirectWithoutAHostNeverWritesOverSettingsItCannotRead) {
  const std::filesystem::path settings = machine_.path() / "C" / "ProgramData" / "Brindle" / "settings.json";
  // A directory in the file's place exists but cannot be read as a file. That differs from a
  // missing file, which simply means defaults, as the first `direct on` of the test above shows.
  std::filesystem::create_directories(settings);
  // Makes the directory non-empty, so removing it and writing a new file in its place would be
  // noticed.
  std::ofstream(settings / "kept") << "x";
  const Output output = Cli({"direct", "on"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "Error: Could not read settings file\n");
  EXPECT_EQ(output.out, "");
  EXPECT_TRUE(std::filesystem::is_directory(settings)) << "left as it was";
  EXPECT_TRUE(std::filesystem::exists(settings / "kept"));
}

}  // namespace
}  // namespace brindle
