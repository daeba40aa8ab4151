// The host as a whole in a network of the test's own (tests/network/tailnet_world.h): Brindle.exe
// --host runs inside the client namespace with its own machine model, the Tailscale command
// stand-in naming two peer hosts (B and C, answered by the HTTPS peer), and its real LAN
// interfaces. GET "/api/peers" lists and caches them, progressively without ever shrinking;
// once C sleeps, POST "/api/wake" by C's name is relayed through B; the host stops promptly while
// a progressive request waits on slow peers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "platform/windows.h"
#include "tests/network/tailnet_world.h"
#include "tests/rtc/command_output.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Reply {
  int status = 0;
  bool complete = false;  // X-Discovery-Complete: 1
  std::string body;
};

// One request to the host's loopback API with curl, as a local program asks.
Reply Ask(const std::string& method, const std::string& path, const std::string& body = "") {
  // A POST of a local program carries its same-origin Origin, as the panel's does.
  const std::string data = body.empty() ? ""
                                        : " -H 'Origin: http://127.0.0.1:17581' -H 'Content-Type: application/json'"
                                          " --data '" + body + "'";
  const std::string output =
      CommandOutput("curl -s --noproxy '*' --max-time 30 -D - -X " + method + data + " 'http://127.0.0.1:17581" + path + "'");
  Reply reply;
  const std::size_t split = output.find("\r\n\r\n");
  const std::string head = output.substr(0, split);
  reply.body = split == std::string::npos ? "" : output.substr(split + 4);
  if (head.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(head.c_str() + 9);
  reply.complete = head.find("X-Discovery-Complete: 1") != std::string::npos;
  return reply;
}

std::string TailscaleNode(const std::string& id, const std::string& label, const char* os, bool online) {
  return "\"" + id + "\": {\"ID\": \"" + id + "\", \"HostName\": \"" + label + "\", \"DNSName\": \"" + test::PeerName(label) +
         ".\", \"OS\": \"" + os + "\", \"Online\": " + (online ? "true" : "false") +
         ", \"CurAddr\": \"\", \"Relay\": \"fra\", \"Active\": true, \"LastSeen\": \"2026-12-18T20:00:00Z\","
         " \"TailscaleIPs\": [\"100.64.0.2\"]}";
}

// Host A's view of the tailnet: B ("alpha") and C ("beta") on Linux, a phone, C asleep or not.
std::string TailscaleStatus(bool cOnline) {
  return std::string(R"({"BackendState": "Running", "CertDomains": ["hosta.tail1234.ts.net"],
    "Self": {"ID": "nodeA", "HostName": "hosta", "DNSName": "hosta.tail1234.ts.net.", "OS": "windows", "Online": true,
             "TailscaleIPs": ["100.64.0.1"]},
    "Peer": {)") +
         TailscaleNode("nodeB", "alpha", "linux", true) + ", " + TailscaleNode("nodeC", "beta", "linux", cOnline) + ", " +
         TailscaleNode("nodeP", "phone", "iOS", true) + "}}";
}

class HostProcess {
 public:
  HostProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string program = (test::BinDir() / "Brindle.exe").string();
      ::execl(program.c_str(), program.c_str(), "--host", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
  }
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stopEvent_) CloseHandle(stopEvent_);
  }
  // Asks the host to stop as the service does; the time it took to exit, or nothing.
  std::optional<std::chrono::milliseconds> Stop(std::chrono::milliseconds limit) {
    const auto started = Clock::now();
    SetEvent(stopEvent_);
    while (Clock::now() - started < limit) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  HANDLE stopEvent_ = nullptr;
};

std::string DeviceAnswer(const std::string& name, const std::string& mac, const std::string& ip) {
  return R"({\"service\":\"brindle\",\"name\":\")" + name + R"(\",\"deviceType\":\"desktop\",\"lan\":[{\"mac\":\")" + mac +
         R"(\",\"ip\":\")" + ip + R"(\",\"broadcast\":\"192.168.50.255\",\"subnet\":\"192.168.50.0/24\"}]})";
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(PeersWakeInside, HostAFindsBAndCAndWakesCThroughB) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  const fs::path root = test::RunVariable("BRINDLE_MACHINE_ROOT");
  const fs::path standin = root / "C" / "Program Files" / "Tailscale" / "tailscale.exe";
  fs::create_directories(standin.parent_path());
  fs::copy_file(test::BinDir() / "brindle_tailscale_standin", standin, fs::copy_options::overwrite_existing);
  WriteFile(root / "tailscale-standin" / "status", TailscaleStatus(true));
  WriteFile(root / "tailscale-standin" / "serve-status",
            R"({"Web": {"hosta.tail1234.ts.net:7443": {"Handlers": {"/": {"Proxy": "http://127.0.0.1:17581"}}}}})");
  const std::string b = DeviceAnswer("Host B", "02:00:00:00:00:0b", "192.168.50.2");
  const std::string c = DeviceAnswer("Host C", "02:00:00:00:00:0c", "192.168.50.3");
  world.server.SetPlan(R"({"hosts": {
      "alpha.tail1234.ts.net": {"/api/device": {"body": ")" + b + R"("},
                                "/api/wake": {"body": "{\"ok\":true,\"relayed\":false,\"via\":\"Host B\"}"}},
      "beta.tail1234.ts.net": {"/api/device": {"body": ")" + c + R"("}}}})");

  HostProcess host;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  Reply status;
  while (Clock::now() < deadline) {
    status = Ask("GET", "/api/status");
    if (ReadJsonStringMember(ParseJson(status.body), "url", "") == "https://hosta.tail1234.ts.net:7443") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(ReadJsonStringMember(ParseJson(status.body), "url", ""), "https://hosta.tail1234.ts.net:7443") << status.body;

  // A's own LANs, as iproute2 lists them.
  const std::string lan = SerializeJson(GetJsonMember(ParseJson(status.body), "lan"), false);
  for (const char* ip : {"192.168.1.10", "10.20.30.1"}) EXPECT_NE(lan.find(ip), std::string::npos) << lan;
  EXPECT_EQ(lan.find("100.64.0.1"), std::string::npos) << "the tailnet address is no LAN";
  const std::string iproute = CommandOutput("ip -4 -o addr show");
  EXPECT_NE(iproute.find("192.168.1.10/24"), std::string::npos);

  // The whole list at once: B and C live, the phone never asked.
  const Reply all = Ask("GET", "/api/peers");
  ASSERT_EQ(all.status, 200);
  EXPECT_TRUE(all.complete);
  const JsonValue peers = ParseJson(all.body);
  ASSERT_EQ(GetJsonSize(peers), 2u) << all.body;
  EXPECT_EQ(ReadJsonStringMember(JsonRef(peers.get()->elements[0].get()), "name", ""), "Host B");
  EXPECT_EQ(ReadJsonStringMember(JsonRef(peers.get()->elements[1].get()), "name", ""), "Host C");
  EXPECT_TRUE(ReadJsonBoolMember(JsonRef(peers.get()->elements[1].get()), "canWake", false));
  EXPECT_EQ(ReadJsonStringMember(JsonRef(peers.get()->elements[1].get()), "networkPath", ""), "relay:fra");

  // Progressively: C answers late, so the first reply holds B alone and is not complete.
  world.server.SetPlan(R"({"hosts": {
      "alpha.tail1234.ts.net": {"/api/device": {"body": ")" + b + R"("}},
      "beta.tail1234.ts.net": {"/api/device": {"delaysMs": [800], "body": ")" + c + R"("}}}})");
  const Reply first = Ask("GET", "/api/peers?progressive=1&seen=0");
  EXPECT_FALSE(first.complete);
  EXPECT_EQ(GetJsonSize(ParseJson(first.body)), 1u) << first.body;
  const Reply second = Ask("GET", "/api/peers?progressive=1&seen=1");
  EXPECT_EQ(GetJsonSize(ParseJson(second.body)), 2u) << second.body;
  Reply last = second;
  for (int i = 0; i < 20 && !last.complete; ++i) {
    last = Ask("GET", "/api/peers?progressive=1&seen=2");
    EXPECT_GE(GetJsonSize(ParseJson(last.body)), 2u) << "never a shorter list";
  }
  EXPECT_TRUE(last.complete);

  // C goes to sleep: Tailscale shows it offline and its host answers no more.
  WriteFile(root / "tailscale-standin" / "status", TailscaleStatus(false));
  world.server.SetPlan(R"({"hosts": {
      "alpha.tail1234.ts.net": {"/api/device": {"body": ")" + b + R"("},
                                "/api/wake": {"body": "{\"ok\":true,\"relayed\":false,\"via\":\"Host B\"}"}}}})");
  world.server.ClearLog();
  const Reply woken = Ask("POST", "/api/wake", R"({"peer": "Host C"})");
  EXPECT_EQ(woken.status, 200) << woken.body;
  EXPECT_EQ(woken.body, R"({"ok":true,"mac":"02:00:00:00:00:0C","via":"Host B","relayed":true})");
  bool relayed = false;
  for (const auto& request : world.server.Requests()) {
    if (request.path != "/api/wake") continue;
    relayed = true;
    EXPECT_EQ(request.host, test::PeerName("alpha"));
    EXPECT_EQ(request.body, R"({"mac":"02:00:00:00:00:0C","broadcast":"192.168.50.255"})");
    EXPECT_EQ(request.Header("origin"), "https://alpha.tail1234.ts.net:7443");
  }
  EXPECT_TRUE(relayed);

  // Slow peers keep a progressive request waiting; the host still stops at once.
  world.server.SetPlan(R"({"hosts": {"*": {"/api/device": {"delaysMs": [3000], "body": ")" + b + R"("}}}})");
  auto waiting = std::async(std::launch::async, [] { return Ask("GET", "/api/peers?progressive=1&seen=0"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto took = host.Stop(std::chrono::milliseconds(3000));
  ASSERT_TRUE(took.has_value()) << "the host did not stop";
  EXPECT_LT(took->count(), 2000) << "it waited for the slow peer";
  waiting.wait();
}

TEST(PeersWake, HostInATailnetOfItsOwn) {
  test::TailnetWorld world;
  ASSERT_TRUE(world.ok());
  EXPECT_TRUE(world.RunInside("PeersWakeInside.*", 180000));
}

}  // namespace
}  // namespace brindle
