// The clipboard and drop-target routes through the real HTTP server, with curl as the browser and
// xclip as the desktop's other program: who may call them, the POST table of the clipboard, the
// drop target's coordinates and its grant of an Explorer folder to the calling device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/json_parser.h"
#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "session/session_routes.h"
#include "session/transfer/clipboard_temp_dir.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"
#include "tests/session/session_fakes.h"
#include "tests/session/session_route_state.h"
#include "tests/support/test_environment.h"
#include "tests/support/x_window_client.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// SetUp stores this address in the session entry and Call sends it by default, so the routes can
// match the caller with its session.
constexpr char kClient[] = "100.64.0.2";

struct Reply {
  int status = 0;
  std::string body;
};

class ClipboardRoutesTest : public ::testing::Test {
 protected:
  // Gives the calling address one session on a 1920 x 1080 display. The server member is built
  // before SetUp runs, so the session list is changed under its mutex.
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    DisplayInfo display;
    display.id = "DISPLAY1";
    display.desktopRect = RECT{0, 0, 1920, 1080};
    std::lock_guard lock(state_.hostMutex);
    state_.sessions.push_back(SessionEntry{"S1", kClient, "DISPLAY1", "", false,
                                     std::make_shared<RemoteSession>(state_.probe, display, 60, 10000000, false)});
  }
  void TearDown() override {
    // The server is stopped first, so that no request is still using the sessions when they are
    // taken away.
    server_.StopAndJoin();
    // Declared before the lock and therefore destroyed after it: the sessions end once the mutex
    // has been released, and their destructors never run while it is held.
    SessionList ended;
    std::lock_guard lock(state_.hostMutex);
    ended.swap(state_.sessions);
  }

  // curl as the tailnet client (null: a program of this machine); the body and the status.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const char* client = kClient) {
    // The body travels through a file, so quotes, raw bytes and the text above 2 MB need no shell
    // quoting and meet no limit on the command line.
    const fs::path file = temp_.path() / "body";
    std::ofstream(file, std::ios::binary) << body;
    const std::string forwarded = client ? std::string(" -H 'X-Forwarded-For: ") + client + "'" : "";
    // Only POST sends the file, so a body passed along with a GET is ignored.
    const std::string data = method == "POST" ? " --data-binary @" + file.string() : "";
    // The -w option prints a newline and the status code after the body. The URL is quoted because
    // the & in a query would otherwise end the shell command.
    const std::string output = CommandOutput("curl -sS --max-time 30 -X " + method + forwarded + data +
                                             " -w '\\n%{http_code}' 'http://127.0.0.1:" +
                                             std::to_string(server_.port()) + path + "'");
    // The last newline is the one added by -w, so newlines within the body stay in the body. When
    // curl gets no response it reports 000, which becomes status 0 and matches no expected value.
    const auto split = output.rfind('\n');
    return {std::atoi(output.c_str() + split + 1), output.substr(0, split)};
  }
  // The timeout ends an xclip that waits for a clipboard owner that does not answer. Error output
  // is part of the result only when the arguments redirect it.
  std::string Xclip(const std::string& arguments) {
    return CommandOutput("timeout 10 xclip -selection clipboard -display " + xvfb_.displayName() + " " + arguments);
  }

  // The order of these members matters. The DISPLAY variable is set from the X server above it,
  // and the routes get the context of the state above them; destruction runs the other way round,
  // so the server goes before the state it uses.
  test::ScopedMachineRoot root_;
  test::ScopedTempDir temp_;
  test::XvfbServer xvfb_;
  test::ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
  test::SessionFakes fakes_;
  test::SessionRouteState state_;
  test::RunningServer server_{[this](HttpServer& server) { RegisterSessionRoutes(server, false, state_.context); }};
};

TEST_F(ClipboardRoutesTest, OnlyADeviceWithASessionMayCall) {
  // Each route is called twice, once without a forwarded address and once from a device that has
  // no session. Both get 403, with different messages.
  const struct {
    const char* method;
    const char* path;
  } routes[] = {{"GET", "/api/clipboard"},
                {"POST", "/api/clipboard"},
                {"GET", "/api/drop-target?x=0.5&y=0.5"},
                {"POST", "/api/drop-target"}};
  for (const auto& route : routes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.path);
    const Reply local = Call(route.method, route.path, "{\"text\":\"planted\"}", nullptr);
    EXPECT_EQ(local.status, 403);
    EXPECT_EQ(local.body, "{\"error\":\"Open Brindle from another tailnet device\"}");
    const Reply stranger = Call(route.method, route.path, "{\"text\":\"planted\"}", "100.64.0.9");
    EXPECT_EQ(stranger.status, 403);
    EXPECT_EQ(stranger.body, "{\"error\":\"No remote session from this device\"}");
  }
  // With the error output included, this holds for an empty clipboard too, where xclip prints a
  // message. It shows that the refused POSTs did not set the text.
  EXPECT_EQ(Xclip("-o 2>&1").find("planted"), std::string::npos);
}

TEST_F(ClipboardRoutesTest, ThePostTable) {
  // The rows run in order against one clipboard, so the last one decides what is read after the
  // loop. A member of the wrong type, like the number 5 as text, gets the same answer as a missing
  // one. 0x200001 characters are one more than 2 MiB.
  const struct {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"not json", 400, "{\"error\":\"Invalid JSON body\"}"},
      {"[1]", 400, "{\"error\":\"Expected clipboard payload\"}"},
      {"{\"image\":\"x\"}", 400, "{\"error\":\"Expected clipboard text, html, or files\"}"},
      {"{\"text\":5}", 400, "{\"error\":\"Expected clipboard text, html, or files\"}"},
      {"{\"text\":\"" + std::string(0x200001, 't') + "\"}", 400, "{\"error\":\"Clipboard text exceeds 2 MB limit.\"}"},
      // No upload has made the clipboard's temporary folder yet.
      {"{\"files\":[\"a.txt\"]}", 400, "{\"error\":\"Invalid clipboard directory.\"}"},
      {"{\"html\":\"<i>it</i>\",\"text\":\"it\"}", 200, "{}"},
      {"{\"text\":\"caf\xC3\xA9\"}", 200, "{}"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters are traced, which keeps the body of 2 MB out of the log.
    SCOPED_TRACE(c.body.substr(0, 40));
    const Reply reply = Call("POST", "/api/clipboard", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
  }
  EXPECT_EQ(Xclip("-o"), "caf\xC3\xA9");
  const Reply read = Call("GET", "/api/clipboard");
  EXPECT_EQ(read.status, 200);
  // The reply holds text alone, so the html set by the row before the last is gone: a new POST
  // replaces the clipboard as a whole.
  EXPECT_EQ(read.body, "{\"text\":\"caf\xC3\xA9\"}");
}

TEST_F(ClipboardRoutesTest, FilesArePastedAtThePointWhenAsked) {
  std::u16string folder;
  std::string error;
  ASSERT_TRUE(ClipboardTempDir(folder, &error)) << error;
  const fs::path temp = *platform::LinuxPathFromWindows(folder);
  // Makes the folder that the "Invalid clipboard directory." row above lacked, so this test gets
  // as far as the check of the names.
  fs::create_directories(temp);
  std::ofstream(temp / "notes.txt") << "notes";
  // Neither entry counts as a file: one name leads out of the folder and the other is not a
  // string. With no entry left the request is refused.
  Reply refused = Call("POST", "/api/clipboard", "{\"files\":[\"../escape.txt\",7]}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{\"error\":\"No valid clipboard files.\"}");
  Reply reply = Call("POST", "/api/clipboard", "{\"files\":[\"notes.txt\"],\"paste\":true,\"x\":0.5,\"y\":0.5}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"pasted\":true}");
  // The paste leaves the file on the clipboard, where another program reads it as a file URI
  // ending in CR LF.
  EXPECT_EQ(Xclip("-o -t text/uri-list"), "file://" + (temp / "notes.txt").string() + "\r\n");
  // Without numbers the files are set and nothing is pasted.
  reply = Call("POST", "/api/clipboard", "{\"files\":[\"notes.txt\"],\"paste\":true,\"x\":\"0.5\",\"y\":0.5}");
  EXPECT_EQ(reply.body, "{}");
}

TEST_F(ClipboardRoutesTest, DropTargetCoordinatesAndFolderGrants) {
  // 1e999 is too large for a double, so it is not finite. In a JSON body the coordinates must be
  // numbers: the string "0.5" is refused although a query carries the same characters.
  const struct {
    const char* method;
    std::string target;
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"GET", "/api/drop-target?x=0.5&y=abc", "", 400, "{\"error\":\"Supply finite x and y coordinates.\"}"},
      {"GET", "/api/drop-target?x=1e999&y=0", "", 400, "{\"error\":\"Supply finite x and y coordinates.\"}"},
      {"GET", "/api/drop-target?y=0", "", 400, "{\"error\":\"Supply finite x and y coordinates.\"}"},
      {"POST", "/api/drop-target", "nope", 400, "{\"error\":\"Invalid JSON body\"}"},
      {"POST", "/api/drop-target", "{\"x\":\"0.5\",\"y\":0.5}", 400,
       "{\"error\":\"Supply finite x and y coordinates.\"}"},
      // Clamped onto the primary display, where only the bare desktop is.
      {"GET", "/api/drop-target?x=1.5&y=0.5&display=DISPLAY9", "", 200,
       "{\"kind\":\"desktop\",\"label\":\"Desktop\",\"pasteShortcut\":\"Ctrl+V\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    const Reply reply = Call(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
  }
  const fs::path reports = temp_.path() / "Reports";
  fs::create_directories(reports);
  // An Explorer window of 400 x 400 pixels in the top left corner, showing a folder that exists.
  test::XWindowClient explorer({"CabinetWClass", "Reports", "0", "0", "400", "400", "--folder", reports.string()});
  ASSERT_TRUE(explorer.ready());
  // The fraction 0.1 falls on pixel 192 across (1919 x 0.1 = 191.9) and 108 down (1079 x 0.1 =
  // 107.9), inside the Explorer window. The empty display name stands for the primary display.
  const Reply reply = Call("POST", "/api/drop-target", "{\"x\":0.1,\"y\":0.1,\"display\":\"\"}");
  EXPECT_EQ(reply.status, 200);
  const JsonValue body = ParseJson(reply.body);
  EXPECT_EQ(ReadJsonStringMember(body, "kind", ""), "folder");
  EXPECT_EQ(ReadJsonStringMember(body, "label", ""), "Reports");
  EXPECT_EQ(ReadJsonStringMember(body, "path", ""), WideToUtf8(platform::WindowsPathFromLinux(reports.string())));
  // The server's side adds grants under this mutex, so the test takes it before reading them.
  std::lock_guard lock(state_.transfer.grantsMutex);
  // Exactly one grant: the refused requests and the desktop answer from the table above have added
  // none.
  ASSERT_EQ(state_.transfer.grants.size(), 1u);
  EXPECT_EQ(state_.transfer.grants.front().clientAddress, kClient);
}

}  // namespace
}  // namespace brindle
