#include "tests/e2e/tailnet_front.h"

#include <cstdlib>
#include <fstream>

#include "platform/advapi32/service_registry.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

namespace fs = std::filesystem;

TailnetFront::TailnetFront(Options options, const TestCa& ca) : options_(std::move(options)), caPath_(ca.certPath()) {
  ok_ = Start(ca);
}

TailnetFront::~TailnetFront() = default;

bool TailnetFront::Start(const TestCa& ca) {
  for (const TailnetDevice& device : options_.devices) {
    auto& ns = devices_.emplace_back(std::make_unique<NetworkNamespace>(device.stem));
    // The order matters: the link needs the namespace, and the route needs the link. Both
    // addresses of a device must share a /24 so that its gateway is on-link. Stems should differ
    // within their first four characters, since only those reach LinkName ("tsone" gives "tsonh"
    // and "tsond").
    if (!ns->ok() ||
        !AddVethPair({options_.hostNamespace, LinkName(device.stem.substr(0, 4) + "h"), {device.hostAddress + "/24"}},
                     {ns.get(), LinkName(device.stem.substr(0, 4) + "d"), {device.address + "/24"}}) ||
        // The host's own tailnet address may lie on another link: through this one.
        !ns->Run("ip route add default via " + device.hostAddress)) {
      return false;
    }
  }
  const fs::path program = options_.machineRoot / "C" / "Program Files" / "Tailscale" / "tailscale.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(BinDir() / "brindle_tailscale_standin", program, fs::copy_options::overwrite_existing);
  WriteStatus();
  // Devices dial different host addresses, so the proxy binds them all; the certificate carries
  // the one name they all use.
  proxy_ = std::make_unique<PeerHttpsServer>(PeerHttpsServer::Options{
      .certificate = ca.Issue("tailnet-host", {options_.tailnetName}),
      .folder = options_.folder,
      .bind = "0.0.0.0",
      .port = 7443,
      .netns = options_.hostNamespace == nullptr ? std::string() : options_.hostNamespace->name(),
      .script = "tailnet_proxy.py"});
  // Short-circuiting means the pid is read only from a proxy that came up.
  return proxy_->ok() && platform::RegisterService(u"Tailscale") &&
         platform::SetServiceProcess(u"Tailscale", static_cast<DWORD>(proxy_->pid()));
}

void TailnetFront::WriteStatus() const {
  const fs::path state = options_.machineRoot / "tailscale-standin";
  fs::create_directories(state);
  const std::string& name = options_.tailnetName;
  // The name must contain a dot, or substr throws on npos.
  const std::string suffix = name.substr(name.find('.'));  // ".tail1234.ts.net"
  std::string peers;
  for (const TailnetDevice& device : options_.devices) {
    // Values are spliced in unescaped, so a stem must hold no quote or backslash. DNSName ends in
    // a dot, as in "tsone.tail5678.ts.net."
    peers += (peers.empty() ? "\"" : ", \"") + device.stem + R"(": {"ID": ")" + device.stem + R"(", "HostName": ")" +
             device.stem + R"(", "DNSName": ")" + device.stem + suffix +
             R"(.", "OS": "linux", "Online": true, "TailscaleIPs": [")" + device.address + "\"]}";
  }
  const std::string self = name.substr(0, name.find('.'));
  std::ofstream(state / "status") << R"({"BackendState": "Running", "CertDomains": [")" << name
                                  << R"("], "Self": {"ID": "self", "HostName": ")" << self << R"(", "DNSName": ")"
                                  << name << R"(.", "OS": "windows", "TailscaleIPs": [")" << options_.hostAddress
                                  << R"("]}, "Peer": {)" << peers << "}}";
  // Port 7443 must match the proxy's and Url().
  std::ofstream(state / "serve-status") << R"({"Web": {")" << name
                                        << R"(:7443": {"Handlers": {"/": {"Proxy": "http://127.0.0.1:17581"}}}}})";
}

TailnetReply TailnetFront::Request(std::size_t device, const std::string& method, const std::string& path,
                                   const std::string& body) const {
  const std::string origin = Url();
  // A GET drops the body argument. Other bodies sit in shell single quotes and so cannot contain
  // one.
  const std::string data = method == "GET" ? std::string()
                                           : " -H 'Origin: " + origin +
                                                 "' -H 'Content-Type: application/json' --data-binary '" + body + "'";
  // --resolve pins the name to this device's end of the link, so no DNS is needed and the
  // certificate still matches.
  const std::string output = CommandOutput(
      devices_[device]->Exec() + "curl -s --noproxy '*' --max-time 60 -w '\\n%{http_code}' --cacert '" +
      caPath_.string() + "' --resolve " + options_.tailnetName + ":7443:" + options_.devices[device].hostAddress +
      " -X " + method + data + " '" + origin + path + "'");
  TailnetReply reply;
  // The last newline is the one -w adds, so newlines in the body survive: "a\nb\n200" gives "a\nb"
  // and 200. Without a response curl writes 000, which becomes 0.
  const auto split = output.rfind('\n');
  reply.body = split == std::string::npos ? output : output.substr(0, split);
  reply.status = split == std::string::npos ? 0 : std::atoi(output.c_str() + split + 1);
  return reply;
}

}  // namespace brindle::test
