// The small network the Wake-on-LAN and discovery tests run in, made of namespaces of their own:
//   client  the host under test: LANs 192.168.1.10/24 and 10.20.30.1/24 towards "lan", and
//           100.64.0.1/10 towards "peers"; its hosts file names every peer of the tailnet.
//   lan     192.168.1.2/24 and 10.20.30.2/24, where tshark listens for magic packets.
//   peers   the HTTPS peer: one server at 100.64.0.2:7443 answering every *.tail1234.ts.net name
//           (certificate of the test CA), one at 100.64.0.3 with a certificate of an unknown CA
//           and one at 100.64.0.4 whose certificate names another domain.
// The work runs in a second run of the test program inside "client" (RunInside); there the
// world is read back from the variables it passes (TailnetWorldInside).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/namespace_rerun.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

constexpr char kTailnetDomain[] = "tail1234.ts.net";
constexpr char kUnknownCaPeer[] = "badca.tail1234.ts.net";
constexpr char kWrongNamePeer[] = "wrongname.tail1234.ts.net";

inline std::string PeerName(const std::string& label) { return label + "." + kTailnetDomain; }

// Every label the tests give a peer; each resolves to the main server.
inline std::vector<std::string> WorldPeerLabels() {
  std::vector<std::string> labels = {"alpha", "beta", "other", "broken", "moved", "huge", "list", "slow", "slow2",
                                     "relay-a", "relay-b", "phone", "bad_name", "offline", "silent", "viewer"};
  for (int i = 0; i < 40; ++i) labels.push_back("p" + std::to_string(100 + i).substr(1));
  return labels;
}

class TailnetWorld {
 public:
  TailnetWorld() {
    if (!client_.ok() || !lan_.ok() || !peers_.ok() || !ca_.ok() || !otherCa_.ok()) return;
    clientLan_ = LinkName("cl");
    clientLan2_ = LinkName("cm");
    lanLink_ = LinkName("ll");
    lanLink2_ = LinkName("lm");
    const bool linked = AddVethPair({&client_, clientLan_, {"192.168.1.10/24"}}, {&lan_, lanLink_, {"192.168.1.2/24"}}) &&
                        AddVethPair({&client_, clientLan2_, {"10.20.30.1/24"}}, {&lan_, lanLink2_, {"10.20.30.2/24"}}) &&
                        AddVethPair({&client_, LinkName("ct"), {"100.64.0.1/10"}},
                                    {&peers_, LinkName("pt"), {"100.64.0.2/10", "100.64.0.3/10", "100.64.0.4/10"}});
    if (!linked) return;
    std::string hosts;
    for (const auto& label : WorldPeerLabels()) hosts += "100.64.0.2 " + PeerName(label) + "\n";
    hosts += std::string("100.64.0.3 ") + kUnknownCaPeer + "\n100.64.0.4 " + kWrongNamePeer + "\n";
    client_.SetHosts(hosts);
    ca_.TrustIn(machine_.path());
    const std::string wildcard = std::string("*.") + kTailnetDomain;
    main_ = Start("main", ca_.Issue("tailnet", {wildcard}), "100.64.0.2");
    unknownCa_ = Start("badca", otherCa_.Issue("badca", {wildcard}), "100.64.0.3");
    wrongName_ = Start("wrongname", ca_.Issue("wrongname", {"*.other.invalid"}), "100.64.0.4");
    ok_ = main_->ok() && unknownCa_->ok() && wrongName_->ok();
    // Hosts of this system in every other respect: only their certificates keep them out.
    for (const auto* server : {unknownCa_.get(), wrongName_.get()}) {
      server->SetPlan(R"({"hosts": {"*": {"*": {"body": "{\"service\":\"brindle\",\"name\":\"impostor\"}"}}}})");
    }
  }

  bool ok() const { return ok_; }
  const NetworkNamespace& lan() const { return lan_; }

  // The tests of `filter` run inside the client namespace; true when they all passed.
  bool RunInside(const std::string& filter, int timeoutMs = 120000) const {
    return RunThisProgramInside(client_, filter,
                                {"WORLD_SERVER_DIR=" + main_->folder().string(), "WORLD_CA=" + ca_.certPath().string(),
                                 "WORLD_LAN_NS=" + lan_.name(), "WORLD_LAN_LINKS=" + lanLink_ + " " + lanLink2_,
                                 "WORLD_CLIENT_LAN=" + clientLan_, "WORLD_TEMP=" + temp_.path().string()},
                                timeoutMs) == 0;
  }

 private:
  std::unique_ptr<PeerHttpsServer> Start(const std::string& stem, const ServerCertificate& certificate,
                                         const std::string& address) {
    return std::make_unique<PeerHttpsServer>(PeerHttpsServer::Options{
        .certificate = certificate, .folder = temp_.path() / stem, .bind = address, .port = 7443, .netns = peers_.name()});
  }

  ScopedMachineRoot machine_;  // Inherited by the run inside: the trusted roots and settings.json.
  ScopedTempDir temp_;
  NetworkNamespace client_{"wclnt"}, lan_{"wlan"}, peers_{"wpeer"};
  TestCa ca_{temp_.path() / "ca"};
  TestCa otherCa_{temp_.path() / "otherca"};
  std::string clientLan_, clientLan2_, lanLink_, lanLink2_;
  std::unique_ptr<PeerHttpsServer> main_, unknownCa_, wrongName_;
  bool ok_ = false;
};

// What the run inside needs of the world. Each test starts without settings (no cached devices).
struct TailnetWorldInside {
  TailnetWorldInside() { std::filesystem::remove(SettingsFile()); }
  static std::filesystem::path SettingsFile() {
    return std::filesystem::path(RunVariable("BRINDLE_MACHINE_ROOT")) / "C" / "ProgramData" / "Brindle" / "settings.json";
  }

  PeerServerFiles server{RunVariable("WORLD_SERVER_DIR")};
  std::string caPath = RunVariable("WORLD_CA");
  std::string lanNamespace = RunVariable("WORLD_LAN_NS");
  std::string lanLinks = RunVariable("WORLD_LAN_LINKS");
  std::string clientLan = RunVariable("WORLD_CLIENT_LAN");
  std::filesystem::path temp = RunVariable("WORLD_TEMP");
};

#define SKIP_OUTSIDE_THE_WORLD() \
  if (!::brindle::test::InsideNamespaceRun()) GTEST_SKIP() << "runs inside the tailnet world of its outer test"

}  // namespace brindle::test
