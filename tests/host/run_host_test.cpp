// RunHost as the "--host" process runs it: start-up failures, the Direct Network listener and
// its share-link login (against curl and its cookie jar), and the orderly stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "platform/advapi32/service_registry.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "platform/ws2_32/ws2tcpip.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kPasscode[] = "00112233445566778899aabbccddeeff";

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A socket bound to the port (SO_EXCLUSIVEADDRUSE, as the host binds), closed on destruction.
class PortHolder {
 public:
  PortHolder(const char* address, int port) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL exclusive = TRUE;
    setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, address, &local.sin_addr);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 && listen(socket_, 4) == 0;
  }
  ~PortHolder() {
    Release();
    WSACleanup();
  }
  void Release() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  bool bound() const { return bound_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  bool bound_ = false;
};

int FreePort() {
  brindle::test::RunningServer probe([](brindle::HttpServer&) {});
  return probe.port();
}

bool Accepts(int port) { return brindle::test::RawClient(port, 500).connected(); }

class RunHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);  // for the test's own clients
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    ASSERT_NE(stopEvent_, nullptr);
  }
  void TearDown() override {
    if (host_ != nullptr) {
      SetEvent(stopEvent_);
      if (WaitForSingleObject(host_, 10000) != WAIT_OBJECT_0) TerminateProcess(host_, 1);
      CloseHandle(host_);
    }
    CloseHandle(stopEvent_);
    WSACleanup();
  }

  void WriteDirectSettings(int port, const std::string& token) {
    const fs::path folder = machine_.path() / "C" / "ProgramData" / "Brindle";
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << R"({"directNetwork":{"enabled":true,"port":)" << port
                                            << R"(,"token":")" << token << R"("}})";
  }

  void StartHost(const fs::path& program = brindle::test::BinDir() / "Brindle.exe") {
    std::u16string line = u"\"" + brindle::platform::WindowsPathFromLinux(program.string()) + u"\" --host";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    host_ = info.hProcess;
  }

  // GET over the loopback API as a local program asks; the parsed reply (status 0 when none).
  brindle::test::ParsedResponse Get(int port, const std::string& path) {
    const std::string raw = brindle::test::Exchange(
        port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    auto replies = brindle::test::ParseResponses(raw);
    return replies.empty() ? brindle::test::ParsedResponse{} : replies.front();
  }

  // Polls the status until the predicate holds; bounded.
  template <typename Predicate>
  bool StatusBecomes(Predicate predicate, int limitMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
      const auto reply = Get(17581, "/api/status");
      if (reply.status == 200 && predicate(brindle::ParseJson(reply.body))) return true;
      lastReply_ = reply.statusLine + " " + reply.body;
      Sleep(50);
    }
    ADD_FAILURE() << "last status reply: " << lastReply_;
    return false;
  }

  brindle::test::ScopedMachineRoot machine_;
  HANDLE stopEvent_ = nullptr;
  HANDLE host_ = nullptr;
  std::string lastReply_;
};

TEST_F(RunHostTest, MissingWebAssetsFailsBeforeAnySocket) {
  brindle::test::ScopedTempDir folder;
  fs::copy_file(brindle::test::BinDir() / "Brindle.exe", folder.path() / "Brindle.exe");
  PortHolder probe("127.0.0.1", 17581);  // a host that bound the port would fail differently
  ASSERT_TRUE(probe.bound());
  const std::string output = CommandOutput("{ " + Quote(folder.path() / "Brindle.exe") + " --host; echo exit=$?; }");
  EXPECT_NE(output.find("Missing Web assets"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
}

TEST_F(RunHostTest, IconComesFromTheProgramWhenTheWebRootHasNone) {
  brindle::test::ScopedTempDir folder;
  fs::copy_file(brindle::test::BinDir() / "Brindle.exe", folder.path() / "Brindle.exe");
  fs::create_directories(folder.path() / "Web");
  fs::copy_file(brindle::test::BinDir() / "Web" / "index.html", folder.path() / "Web" / "index.html");
  StartHost(folder.path() / "Brindle.exe");
  ASSERT_TRUE(StatusBecomes([](brindle::JsonRef status) { return brindle::ReadJsonBoolMember(status, "sameDevice", false); }));
  const auto icon = Get(17581, "/icon-180.png");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.Header("Content-Type"), "image/png");
  EXPECT_EQ(icon.Header("Cache-Control"), "public, max-age=86400");
  std::ofstream(folder.path() / "icon.png", std::ios::binary) << icon.body;
  EXPECT_NE(CommandOutput("file -b " + Quote(folder.path() / "icon.png")).find("PNG image data, 180 x 180, 8-bit/color RGBA"),
            std::string::npos);
}

TEST_F(RunHostTest, BusyLoopbackPortFails) {
  PortHolder holder("127.0.0.1", 17581);
  ASSERT_TRUE(holder.bound());
  const std::string output = CommandOutput("{ " + Quote(brindle::test::BinDir() / "Brindle.exe") + " --host; echo exit=$?; }");
  EXPECT_NE(output.find("Brindle port is already in use"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
}

TEST_F(RunHostTest, ServesTheStatusAndThePageAndStopsPromptly) {
  StartHost();
  ASSERT_TRUE(StatusBecomes([](brindle::JsonRef status) { return brindle::ReadJsonBoolMember(status, "sameDevice", false); }));
  const auto page = Get(17581, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("window.__brInitialStatus="), std::string::npos);

  const auto icon = Get(17581, "/icon-180.png");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.Header("Content-Type"), "image/png");
  EXPECT_EQ(icon.Header("Cache-Control"), "public, max-age=86400");
  brindle::test::ScopedTempDir iconFolder;
  std::ofstream(iconFolder.path() / "icon.png", std::ios::binary) << icon.body;
  // file(1) reads the PNG header independently of how it was made.
  EXPECT_NE(CommandOutput("file -b " + Quote(iconFolder.path() / "icon.png")).find("PNG image data, 180 x 180"),
            std::string::npos);

  const auto start = Clock::now();
  SetEvent(stopEvent_);
  ASSERT_EQ(WaitForSingleObject(host_, 5000), WAIT_OBJECT_0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(host_, &code);
  EXPECT_EQ(code, 0u);
  // Well below any wait of its own (the socket timeouts, the keep-alive idle), with room for a
  // loaded machine.
  EXPECT_LE(took.count(), 1000) << "the stop took " << took.count() << " ms";
  CloseHandle(host_);
  host_ = nullptr;
}

TEST_F(RunHostTest, StartPageInChromiumHoldsTheStatusOfTheApi) {
  // A fixed adapter list: interfaces that other tests add meanwhile must not change the status
  // between the page and the API call.
  fs::create_directories(machine_.path() / "network");
  std::ofstream(machine_.path() / "network" / "adapters")
      << "2\t6\tup\thardware\t02:00:00:00:00:01\t192.0.2.1\t192.0.2.2/24\teth0\n";
  StartHost();
  ASSERT_TRUE(StatusBecomes([](brindle::JsonRef) { return true; }));
  const std::string output = CommandOutput(
      "timeout 60 python3 " + Quote(brindle::test::SourceDir() / "tests/host/chromium/initial_status.py") +
      " http://127.0.0.1:17581/");
  const brindle::JsonValue page = brindle::ParseJson(output);
  ASSERT_TRUE(brindle::IsJsonObject(page)) << output;
  const auto api = Get(17581, "/api/status");
  ASSERT_EQ(api.status, 200);
  // Both sides through one writer, so that only the values and their order are compared.
  const brindle::JsonValue injected = brindle::ParseJson(brindle::ReadJsonStringMember(page, "status", ""));
  ASSERT_TRUE(brindle::IsJsonObject(injected)) << output;
  EXPECT_EQ(brindle::SerializeJson(injected, false), brindle::SerializeJson(brindle::ParseJson(api.body), false));
  EXPECT_EQ(brindle::ReadJsonStringMember(page, "title", ""), brindle::ReadJsonStringMember(injected, "name", "?"));
}

TEST_F(RunHostTest, RequestsProxiedByTheTailscaleServiceAreNeverLocal) {
  StartHost();
  ASSERT_TRUE(StatusBecomes([](brindle::JsonRef status) { return brindle::ReadJsonBoolMember(status, "sameDevice", false); }));
  // This test process stands in for Tailscale's service: its connections are the proxy's.
  ASSERT_TRUE(brindle::platform::RegisterService(u"Tailscale"));
  ASSERT_TRUE(brindle::platform::SetServiceProcess(u"Tailscale", GetCurrentProcessId()));
  const auto reply = Get(17581, "/api/status");
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.body.find("Private same-origin connection required"), std::string::npos) << reply.body;
}

TEST_F(RunHostTest, DirectNetworkOnABusyPortComesUpOnceItIsFreed) {
  const int port = FreePort();
  WriteDirectSettings(port, kPasscode);
  PortHolder holder("0.0.0.0", port);
  ASSERT_TRUE(holder.bound());
  StartHost();
  const std::string expected = "Could not bind Direct Network port " + std::to_string(port);
  ASSERT_TRUE(StatusBecomes([&](brindle::JsonRef status) {
    return brindle::ReadJsonStringMember(brindle::GetJsonMember(status, "direct"), "error", "") == expected;
  }));

  holder.Release();
  const auto freed = Clock::now();
  while (!Accepts(port) && Clock::now() - freed < std::chrono::seconds(5)) Sleep(20);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - freed);
  // The retry runs every 10th 200 ms tick: 2 s, and a tick's own work on top.
  EXPECT_LE(took.count(), 2300) << "the listener came up after " << took.count() << " ms";
  EXPECT_TRUE(StatusBecomes([](brindle::JsonRef status) {
    return !brindle::GetJsonMember(brindle::GetJsonMember(status, "direct"), "error");
  }));
}

TEST_F(RunHostTest, ShareLinkLoginWithCurlAndACookieJar) {
  const int port = FreePort();
  WriteDirectSettings(port, kPasscode);
  StartHost();
  ASSERT_TRUE(StatusBecomes([](brindle::JsonRef) { return true; }));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!Accepts(port) && Clock::now() < deadline) Sleep(20);

  brindle::test::ScopedTempDir jarFolder;
  const fs::path jar = jarFolder.path() / "cookies.txt";
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string curl = "curl -s --max-time 5 -c " + Quote(jar) + " -b " + Quote(jar) + " ";

  // Without the cookie the API refuses and asks for the login.
  EXPECT_NE(CommandOutput(curl + base + "/api/status").find(R"("authRequired":true)"), std::string::npos);

  // The share link: a redirect to the same path, the passcode gone from the address.
  const std::string redirect =
      CommandOutput(curl + "-o /dev/null -w '%{http_code} %{redirect_url}' '" + base + "/files?token=" + kPasscode + "'");
  EXPECT_EQ(redirect, "302 " + base + "/files");

  // The cookie is the SHA-256 of the passcode, computed here by coreutils.
  const std::string digest = CommandOutput(std::string("printf %s ") + kPasscode + " | sha256sum | cut -c1-64");
  std::ifstream jarFile(jar);
  const std::string jarText((std::istreambuf_iterator<char>(jarFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(jarText.find("br_direct\t" + digest.substr(0, 64)), std::string::npos) << jarText;
  EXPECT_EQ(jarText.find(kPasscode), std::string::npos);

  const std::string status = CommandOutput(curl + "-w ' %{http_code}' " + base + "/api/status");
  EXPECT_NE(status.find(R"("sameDevice":false)"), std::string::npos) << status;
  EXPECT_EQ(status.find(kPasscode), std::string::npos) << "the passcode is for the local user only";
  EXPECT_EQ(status.substr(status.size() - 4), " 200");

  // The login form's route: a wrong passcode is refused, the right one sets the cookie.
  const std::string post = "curl -s --max-time 5 -H 'Origin: " + base + "' -H 'Content-Type: application/json' ";
  EXPECT_NE(CommandOutput(post + "-d '{\"token\":\"nope\"}' " + base + "/api/auth").find("Incorrect passcode."),
            std::string::npos);
  EXPECT_NE(CommandOutput(post + "-i -d '{\"token\":\"" + kPasscode + "\"}' " + base + "/api/auth")
                .find("Set-Cookie: br_direct=" + digest.substr(0, 64)),
            std::string::npos);
}

}  // namespace
