// Three hosts of this system on a tailnet of the test's own: A, B and C each run Brindle.exe
// --host in a network namespace (own loopback port 17581, machine model and host name) with the
// Tailscale command stand-in naming the others, and B and C behind the stand-in of Tailscale's
// HTTPS proxy (registered as their Tailscale service). Links: tailnet A-B and A-C, LAN B-C on
// 192.168.50.0/24, A's own LAN elsewhere. A lists and caches B and C; once C's host has stopped,
// waking C by name from A is relayed by B, whose magic packet tshark sees on C's LAN; a tailnet
// caller cannot name a cached device; A stops at once while a progressive request waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "platform/advapi32/service_registry.h"
#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Dns(const std::string& label) { return label + ".tail1234.ts.net"; }

struct Reply {
  int status = 0;
  std::string head, body;
  bool complete() const { return head.find("X-Discovery-Complete: 1") != std::string::npos; }
  JsonValue json() const { return ParseJson(body); }
};

Reply ParseReply(const std::string& output) {
  Reply reply;
  const std::size_t split = output.find("\r\n\r\n");
  reply.head = output.substr(0, split);
  reply.body = split == std::string::npos ? "" : output.substr(split + 4);
  if (reply.head.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.head.c_str() + 9);
  return reply;
}

std::string Node(const std::string& id, const std::string& label, const std::string& ips, bool online) {
  return "\"" + id + "\": {\"ID\": \"" + id + "\", \"HostName\": \"" + label + "\", \"DNSName\": \"" + Dns(label) +
         ".\", \"OS\": \"linux\", \"Online\": " + (online ? "true" : "false") +
         ", \"CurAddr\": \"10.0.0.1:41641\", \"Active\": true, \"TailscaleIPs\": [" + ips + "]}";
}

class Host {
 public:
  Host(const std::string& label, const std::string& ips) : label_(label), ns_(label.substr(4, 1) + "host"), ips_(ips) {}
  ~Host() {
    Kill();
    if (stopEvent_) CloseHandle(stopEvent_);
  }

  const std::string& label() const { return label_; }
  test::NetworkNamespace& ns() { return ns_; }
  const fs::path& root() const { return root_.path(); }

  void InstallTailscale(const std::string& peers, const test::TestCa& ca) {
    const fs::path program = root() / "C" / "Program Files" / "Tailscale" / "tailscale.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(test::BinDir() / "brindle_tailscale_standin", program, fs::copy_options::overwrite_existing);
    SetTailscalePeers(peers);
    std::ofstream(root() / "tailscale-standin" / "serve-status")
        << R"({"Web": {")" << Dns(label_) << R"(:7443": {"Handlers": {"/": {"Proxy": "http://127.0.0.1:17581"}}}}})";
    ca.TrustIn(root());
  }
  void SetTailscalePeers(const std::string& peers) {
    fs::create_directories(root() / "tailscale-standin");
    std::ofstream(root() / "tailscale-standin" / "status", std::ios::trunc)
        << R"({"BackendState": "Running", "CertDomains": [")" << Dns(label_) << R"("], "Self": {"ID": "self", "HostName": ")"
        << label_ << R"(", "DNSName": ")" << Dns(label_) << R"(.", "OS": "windows", "TailscaleIPs": [)" << ips_
        << R"(]}, "Peer": {)" << peers << "}}";
  }

  // Tailscale's proxy for this host, registered as the Tailscale service of its machine model.
  bool StartProxy(const test::TestCa& ca, const std::string& address) {
    proxy_ = std::make_unique<test::PeerHttpsServer>(test::PeerHttpsServer::Options{
        .certificate = ca.Issue(label_, {Dns(label_)}), .folder = root() / "proxy", .bind = address, .port = 7443,
        .netns = ns_.name(), .script = "tailnet_proxy.py"});
    if (!proxy_->ok()) return false;
    test::ScopedVariable machine("BRINDLE_MACHINE_ROOT", root().string());
    return platform::RegisterService(u"Tailscale") && platform::SetServiceProcess(u"Tailscale", proxy_->pid());
  }

  void Start() {
    {
      // The host opens the service's stop event at start, as the service creates it first.
      test::ScopedVariable machine("BRINDLE_MACHINE_ROOT", root().string());
      stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string script = "hostname " + label_ + " && exec env BRINDLE_MACHINE_ROOT='" + root().string() + "' '" +
                                 (test::BinDir() / "Brindle.exe").string() + "' --host";
      ::execlp("ip", "ip", "netns", "exec", ns_.name().c_str(), "unshare", "-u", "sh", "-c", script.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Bounded wait until the host serves its status with its tailnet URL.
  bool Ready() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      if (ReadJsonStringMember(Ask("GET", "/api/status").json(), "url", "") == "https://" + Dns(label_) + ":7443") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The loopback API from inside the host's namespace, as a local program asks.
  Reply Ask(const std::string& method, const std::string& path, const std::string& body = "") const {
    const std::string data = body.empty() ? "" : " -H 'Origin: http://127.0.0.1:17581' -H 'Content-Type: application/json' --data '" + body + "'";
    return ParseReply(CommandOutput(ns_.Exec() + "curl -s --noproxy '*' --max-time 30 -D - -X " + method + data +
                                    " 'http://127.0.0.1:17581" + path + "'"));
  }
  // Asks the host to stop as the service does; the time it took to exit, or nothing.
  std::optional<std::chrono::milliseconds> Stop(std::chrono::milliseconds limit) {
    const auto started = Clock::now();
    SetEvent(stopEvent_);
    std::optional<std::chrono::milliseconds> took;
    while (!took && Clock::now() - started < limit) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return took;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string label_;
  test::NetworkNamespace ns_;
  std::string ips_;
  test::ScopedTempDir root_;
  std::unique_ptr<test::PeerHttpsServer> proxy_;
  pid_t pid_ = -1;
  HANDLE stopEvent_ = nullptr;
};

std::string LinkMac(const test::NetworkNamespace& ns, const std::string& link) {
  const JsonValue links = ParseJson(CommandOutput(ns.Exec() + "ip -j link show " + link));
  std::string mac = IsJsonArray(links) && GetJsonSize(links) == 1 ? ReadJsonStringMember(JsonRef(links.get()->elements[0].get()), "address", "") : "";
  for (char& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mac;
}

TEST(TailnetHosts, AFindsBAndCAndWakesSleepingCThroughB) {
  test::ScopedTempDir temp;
  test::TestCa ca(temp.path() / "ca");
  ASSERT_TRUE(ca.ok());
  Host a("hosta", R"("100.64.1.1", "100.64.2.1")"), b("hostb", R"("100.64.1.2")"), c("hostc", R"("100.64.2.3")");
  ASSERT_TRUE(a.ns().ok() && b.ns().ok() && c.ns().ok());
  const std::string ab = test::LinkName("ab"), ba = test::LinkName("ba"), ac = test::LinkName("ac"),
                    ca_ = test::LinkName("ca"), bl = test::LinkName("bl"), cl = test::LinkName("cl");
  ASSERT_TRUE(test::AddVethPair({&a.ns(), ab, {"100.64.1.1/24"}}, {&b.ns(), ba, {"100.64.1.2/24"}}) &&
              test::AddVethPair({&a.ns(), ac, {"100.64.2.1/24"}}, {&c.ns(), ca_, {"100.64.2.3/24"}}) &&
              test::AddVethPair({&b.ns(), bl, {"192.168.50.2/24"}}, {&c.ns(), cl, {"192.168.50.3/24"}}));
  test::NetworkNamespace aLan("alan");  // The other side of A's own LAN.
  ASSERT_TRUE(test::AddVethPair({&a.ns(), "lana", {"192.168.1.10/24"}}, {&aLan, test::LinkName("al"), {"192.168.1.1/24"}}));
  a.ns().SetHosts("100.64.1.2 " + Dns("hostb") + "\n100.64.2.3 " + Dns("hostc") + "\n");

  const std::string nodeA = Node("nodeA", "hosta", R"("100.64.1.1", "100.64.2.1")", true);
  const std::string nodeB = Node("nodeB", "hostb", R"("100.64.1.2")", true);
  a.InstallTailscale(nodeB + ", " + Node("nodeC", "hostc", R"("100.64.2.3")", true), ca);
  b.InstallTailscale(nodeA, ca);
  c.InstallTailscale(nodeA, ca);
  ASSERT_TRUE(b.StartProxy(ca, "100.64.1.2") && c.StartProxy(ca, "100.64.2.3"));
  for (Host* host : {&a, &b, &c}) host->Start();
  for (Host* host : {&a, &b, &c}) ASSERT_TRUE(host->Ready()) << host->label();

  // A lists B and C live, C with its LAN facts, and caches them.
  const std::string cMac = LinkMac(c.ns(), cl);
  const Reply peers = a.Ask("GET", "/api/peers");
  ASSERT_EQ(peers.status, 200) << peers.head;
  EXPECT_TRUE(peers.complete());
  const JsonValue list = peers.json();
  ASSERT_EQ(GetJsonSize(list), 2u) << peers.body;
  JsonRef first(list.get()->elements[0].get()), second(list.get()->elements[1].get());
  EXPECT_EQ(ReadJsonStringMember(first, "name", ""), "hostb");
  EXPECT_EQ(ReadJsonStringMember(second, "name", ""), "hostc");
  EXPECT_TRUE(ReadJsonBoolMember(second, "available", false));
  EXPECT_EQ(ReadJsonStringMember(second, "mac", ""), cMac);
  EXPECT_EQ(ReadJsonStringMember(second, "subnet", ""), "192.168.50.0/24");
  EXPECT_EQ(ReadJsonStringMember(second, "networkPath", ""), "direct");
  EXPECT_NE(CommandOutput("cat '" + (a.root() / "C" / "ProgramData" / "Brindle" / "settings.json").string() + "'").find(cMac),
            std::string::npos) << "C is cached for waking";

  // Progressively: not complete first, then complete, never a shorter list.
  Reply progressive = a.Ask("GET", "/api/peers?progressive=1&seen=0");
  EXPECT_FALSE(progressive.complete()) << progressive.body;
  std::size_t shown = GetJsonSize(progressive.json());
  EXPECT_GE(shown, 1u);
  for (int i = 0; i < 10 && !progressive.complete(); ++i) {
    progressive = a.Ask("GET", "/api/peers?progressive=1&seen=" + std::to_string(shown));
    EXPECT_GE(GetJsonSize(progressive.json()), shown) << "never a shorter list";
    shown = GetJsonSize(progressive.json());
  }
  EXPECT_TRUE(progressive.complete());
  EXPECT_EQ(shown, 2u);

  // A's own LAN, as iproute2 reports it; the tailnet links are none.
  const std::string lan = SerializeJson(GetJsonMember(a.Ask("GET", "/api/status").json(), "lan"), false);
  EXPECT_EQ(lan, R"([{"mac":")" + LinkMac(a.ns(), "lana") +
                     R"(","ip":"192.168.1.10","broadcast":"192.168.1.255","subnet":"192.168.1.0/24"}])");

  // C's host stops; tshark listens on C's LAN.
  c.Kill();
  a.SetTailscalePeers(nodeB + ", " + Node("nodeC", "hostc", R"("100.64.2.3")", false));
  const fs::path capture = temp.path() / "wol.pcapng";
  auto tshark = std::async(std::launch::async, [&] {
    return CommandOutput(c.ns().Exec() + "tshark -q -f 'udp port 9' -i " + cl + " -a duration:6 -w " + capture.string());
  });
  for (int i = 0; i < 100 && !(fs::exists(capture) && fs::file_size(capture) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Reply woken = a.Ask("POST", "/api/wake", R"({"peer": "hostc"})");
  EXPECT_EQ(woken.body, R"({"ok":true,"mac":")" + cMac + R"(","via":"hostb","relayed":true})") << woken.head;
  tshark.wait();
  const std::string packets = CommandOutput("(tshark -r " + capture.string() +
                                            " -T fields -E occurrence=a -E aggregator=, -e ip.dst -e wol.mac 2>/dev/null)");
  std::string expectedMacs;
  std::string lowerMac = cMac;
  for (char& ch : lowerMac) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (int i = 0; i < 16; ++i) expectedMacs += (i ? "," : "") + lowerMac;
  EXPECT_EQ(packets, "192.168.50.255\t" + expectedMacs + "\n") << "one magic packet for C, from B";

  // A tailnet caller may not name a cached device: without "mac" it is a bad MAC.
  const std::string tailnetWake = CommandOutput(
      a.ns().Exec() + "curl -s --noproxy '*' --max-time 10 --cacert " + ca.certPath().string() +
      " -H 'Origin: https://" + Dns("hostb") + ":7443' -H 'Content-Type: application/json' --data '{\"peer\":\"hostc\"}'"
      " -w ' %{http_code}' https://" + Dns("hostb") + ":7443/api/wake");
  EXPECT_EQ(tailnetWake, R"({"error":"Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."} 400)");

  // B goes silent: a progressive request waits on its probe, and A still stops at once.
  ASSERT_TRUE(b.ns().Run("ip link set " + ba + " down"));
  auto waiting = std::async(std::launch::async, [&] { return a.Ask("GET", "/api/peers?progressive=1&seen=0"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto took = a.Stop(std::chrono::milliseconds(3000));
  ASSERT_TRUE(took.has_value()) << "A did not stop";
  EXPECT_LT(took->count(), 1000);
  waiting.wait();
}

}  // namespace
}  // namespace brindle
