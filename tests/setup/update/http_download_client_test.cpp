// The download client against the tests' python3 HTTPS peer on loopback with a test CA: URL
// splitting, size limits at their exact edges, redirects (never from https to http), bodies cut
// or stalled under both framings, certificate verdicts and bodies judged by curl and sha256sum,
// and that a failed download leaves no file behind.
#include "setup/update/http_download_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/path_mapping.h"
#include "tests/rtc/command_output.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::PeerHttpsServer;
using test::ScopedMachineRoot;
using test::ScopedTempDir;
using test::TestCa;
namespace fs = std::filesystem;

constexpr char16_t kAgent[] = u"Brindle-Updater/1.0";
// Two header lines in one text, each ended by CR LF; the peer has to see them as separate headers.
constexpr char16_t kManifestHeaders[] = u"Accept: application/json\r\nCache-Control: no-cache\r\n";
constexpr std::size_t kTwoMiB = 2 * 1024 * 1024;

// Widens byte by byte, which is right for ASCII text and no more.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(ParseHttpUrlTest, SplitsWhatWinHttpCracksAndRejectsTheRest) {
  const std::string longHost(600, 'a');
  // Rules the rows pin down: a missing path becomes "/", but a bare query stays "?q"; a fragment
  // stays in the path; the scheme ignores case and the host keeps its own; the port defaults to
  // 443 or 80. Rejected are another scheme, an empty host, a port above 65535 or with a letter,
  // and a host of 600 or a path of some 2100 characters.
  struct Case {
    std::u16string url;
    bool valid;
    std::u16string host, pathAndQuery;
    std::uint16_t port;
    bool https;
  } cases[] = {
      {u"https://updates.brindle.invalid", true, u"updates.brindle.invalid", u"/", 443, true},
      {u"http://example.invalid:8080/dir/file.zip?x=1&y=2#part", true, u"example.invalid", u"/dir/file.zip?x=1&y=2#part",
       8080, false},
      {u"HTTPS://Host.invalid?q", true, u"Host.invalid", u"?q", 443, true},
      {u"http://h.invalid/", true, u"h.invalid", u"/", 80, false},
      {u"ftp://files.invalid/x", false},
      {u"https:///path", false},
      {u"https://", false},
      {u"no scheme at all", false},
      {u"https://h.invalid:99999/", false},
      {u"https://h.invalid:8x/", false},
      {u"https://" + Wide(longHost) + u"/", false},
      {u"https://h.invalid/" + Wide(std::string(2100, 'p')), false},
  };
  for (const Case& c : cases) {
    // The trace shows at most 60 characters, since two of the URLs are very long.
    SCOPED_TRACE(std::string(c.url.begin(), c.url.begin() + std::min<std::size_t>(c.url.size(), 60)));
    const ParsedUrl parsed = ParseHttpUrl(c.url);
    EXPECT_EQ(parsed.valid, c.valid);
    // A rejected row gives no expected parts, so nothing but the verdict is compared.
    if (!c.valid) continue;
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.pathAndQuery, c.pathAndQuery);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.https, c.https);
  }
}

// Starts an HTTPS peer whose certificate comes from a CA made for the test. A test sets the peer's
// answers with SetPlan, runs the client against Url, and reads what arrived from Requests.
class HttpDownloadClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    server_ = std::make_unique<PeerHttpsServer>(
        PeerHttpsServer::Options{.certificate = ca_.Issue("localhost", {"localhost"}), .folder = temp_.path() / "server"});
    ASSERT_TRUE(server_->ok());
    // The CA is trusted in the test's machine root; curl gets it as a file instead.
    ca_.TrustIn(machine_.path());
  }

  std::u16string Url(const std::string& path, const std::string& host = "localhost") const {
    return Wide("https://" + host + ":" + std::to_string(server_->port()) + path);
  }
  std::string CurlUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(server_->port()) + path;
  }
  fs::path Destination() const { return temp_.path() / "download.zip"; }
  std::u16string WindowsDestination() const { return platform::WindowsPathFromLinux(Destination().string()); }
  // Counts the ".part" file beside the destination too, so a half-written download is noticed as
  // well.
  bool LeftoverFiles() const {
    return fs::exists(Destination()) || fs::exists(Destination().string() + ".part");
  }

  // The members build on those above them: ca_ works in temp_, and server_, declared last, is
  // destroyed before the folder it uses.
  ScopedMachineRoot machine_;
  ScopedTempDir temp_;
  TestCa ca_{temp_.path() / "ca"};
  std::unique_ptr<PeerHttpsServer> server_;
};

TEST_F(HttpDownloadClientTest, MemoryBodyIsAcceptedUpToExactlyTwoMebibytes) {
  // One letter repeated 2097152 times is 2 MiB to the byte, and /over is a single byte longer.
  server_->SetPlan(R"({"hosts": {"localhost": {
      "/exact": {"body": "a", "bodyRepeat": 2097152},
      "/over": {"body": "a", "bodyRepeat": 2097153},
      "/manifest.json": {"body": "{\"version\":\"1.2.3\"}"}}}})");
  std::string body, error;
  ASSERT_TRUE(HttpGetToMemory(Url("/manifest.json"), body, error, kAgent, kManifestHeaders, 10000, 15000)) << error;
  EXPECT_EQ(body, "{\"version\":\"1.2.3\"}");
  const auto requests = server_->Requests();
  // One request for the one call: the client asks neither ahead nor twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("user-agent"), "Brindle-Updater/1.0");
  EXPECT_EQ(requests[0].Header("accept"), "application/json");
  EXPECT_EQ(requests[0].Header("cache-control"), "no-cache");

  ASSERT_TRUE(HttpGetToMemory(Url("/exact"), body, error, kAgent, nullptr, 10000, 15000)) << error;
  EXPECT_EQ(body.size(), kTwoMiB);
  EXPECT_FALSE(HttpGetToMemory(Url("/over"), body, error, kAgent, nullptr, 10000, 15000));
  EXPECT_EQ(error, "Response exceeds size limit");
}

TEST_F(HttpDownloadClientTest, StatusOtherThan200AndBadUrlsAreErrors) {
  // Two redirects with relative targets lead from /a over /b to /c?x=1, so the client has to
  // resolve them against the host and keep the query.
  server_->SetPlan(R"({"hosts": {"localhost": {
      "/a": {"status": 301, "headers": {"Location": "/b"}},
      "/b": {"status": 302, "headers": {"Location": "/c?x=1"}},
      "/c": {"body": "landed"},
      "/missing": {"status": 404, "body": "no"},
      "/nocontent": {"status": 204},
      "/partial": {"status": 206, "body": "part"}}}})");
  std::string body, error;
  ASSERT_TRUE(HttpGetToMemory(Url("/a"), body, error, kAgent, nullptr, 10000, 15000)) << error;
  EXPECT_EQ(body, "landed");
  EXPECT_EQ(server_->Requests().back().path, "/c?x=1");
  // Cleared so that the count at the end covers the table alone.
  server_->ClearLog();

  // Success means 200 and nothing else: 204 and 206 are errors too, although they are in the 2xx
  // range. Both functions have to give the same text.
  struct Case {
    std::u16string url;
    std::string error;
  } cases[] = {
      {Url("/missing"), "HTTP 404"},
      {Url("/nocontent"), "HTTP 204"},
      {Url("/partial"), "HTTP 206"},
      {u"ftp://localhost/x", "Invalid URL"},
      {u"https:///x", "Invalid URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(HttpGetToMemory(c.url, body, error, kAgent, nullptr, 10000, 15000));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(HttpDownloadToFile(c.url, WindowsDestination(), error, kAgent, 1 << 20, nullptr));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(LeftoverFiles());
  }
  // Three valid URLs, each asked for by two functions, make six.
  EXPECT_EQ(server_->Requests().size(), 6u) << "invalid URLs reach no server";
}

TEST_F(HttpDownloadClientTest, RedirectFromHttpsToHttpIsNotFollowed) {
  // A plain listener stands for the http side: any connection to it would show in its backlog.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left 0, so the system picks a free one, and getsockname below tells which.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string target = "http://localhost:" + std::to_string(ntohs(address.sin_port)) + "/manifest.json";
  server_->SetPlan(R"({"hosts": {"localhost": {"/manifest.json": {"status": 302, "headers": {"Location": ")" + target +
                   R"("}}}}})");
  std::string body, error;
  EXPECT_FALSE(HttpGetToMemory(Url("/manifest.json"), body, error, kAgent, kManifestHeaders, 10000, 15000));
  EXPECT_EQ(error, "HTTP 302");
  EXPECT_FALSE(HttpDownloadToFile(Url("/manifest.json"), WindowsDestination(), error, kAgent, 1 << 20, nullptr));
  EXPECT_EQ(error, "HTTP 302");
  // A finished connection waits in the backlog and makes the listener readable even without
  // accept; 0 means none came within 200 ms.
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 200), 0) << "the http side was contacted";
  close(listener);
}

TEST_F(HttpDownloadClientTest, CutOrStalledBodiesFailAndLeaveNoFile) {
  // The full body is 16 times 65536 bytes, 1 MiB, and the cut comes at half of it, once against a
  // stated length and once in chunks, where the missing last chunk gives it away.
  server_->SetPlan(R"({"hosts": {"localhost": {
      "/cut-length": {"body": "0123456789abcdef", "bodyRepeat": 65536, "cutAfter": 524288},
      "/cut-chunked": {"body": "0123456789abcdef", "bodyRepeat": 65536, "cutAfter": 524288, "chunked": true},
      "/stall": {"body": "0123456789abcdef", "bodyRepeat": 65536, "stallAfter": 1000},
      "/silent": {"silent": true}}}})");
  for (const char* path : {"/cut-length", "/cut-chunked"}) {
    SCOPED_TRACE(path);
    // Filled beforehand, so an empty body afterwards shows that the failure cleared it.
    std::string body = "stale", error;
    EXPECT_FALSE(HttpGetToMemory(Url(path), body, error, kAgent, nullptr, 10000, 15000));
    EXPECT_EQ(error, "Download interrupted");
    EXPECT_TRUE(body.empty()) << "no prefix of a cut document is handed on";
    // An older file at the destination has to go too when the new download fails.
    std::ofstream(Destination()) << "older";
    EXPECT_FALSE(HttpDownloadToFile(Url(path), WindowsDestination(), error, kAgent, 1 << 30, nullptr));
    EXPECT_EQ(error, "Download interrupted");
    EXPECT_FALSE(LeftoverFiles());
  }
  std::string body, error;
  // /stall has begun its answer, so the download counts as interrupted; /silent has not, and the
  // request itself fails with WinHTTP's timeout, 12002.
  EXPECT_FALSE(HttpGetToMemory(Url("/stall"), body, error, kAgent, nullptr, 2000, 1000));
  EXPECT_EQ(error, "Download interrupted");
  EXPECT_FALSE(HttpGetToMemory(Url("/silent"), body, error, kAgent, nullptr, 2000, 1000));
  EXPECT_EQ(error, "Network request failed (error 12002)");
}

TEST_F(HttpDownloadClientTest, DownloadStreamsToTheDestinationWithProgress) {
  server_->SetPlan(R"({"hosts": {"localhost": {
      "/sized": {"body": "0123456789abcdef", "bodyRepeat": 524288},
      "/unsized": {"body": "xyz", "bodyRepeat": 100000, "noLength": true},
      "/chunked": {"body": "chunk", "bodyRepeat": 100000, "chunked": true},
      "/empty": {"body": ""}}}})");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const auto record = [&reports](std::uint64_t received, std::uint64_t total) { reports.emplace_back(received, total); };
  std::string error;
  // 16 times 524288 bytes are 8 MiB, exactly the limit passed here and the total expected in the
  // last report.
  ASSERT_TRUE(HttpDownloadToFile(Url("/sized"), WindowsDestination(), error, kAgent, 8 << 20, record)) << error;
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{8 << 20}, std::uint64_t{8 << 20}));
  EXPECT_FALSE(fs::exists(Destination().string() + ".part"));
  // curl, with the same CA, judges the bytes.
  const fs::path oracle = temp_.path() / "oracle.bin";
  CommandOutput("curl -s --noproxy '*' --cacert " + ca_.certPath().string() + " -o " + oracle.string() + " " +
                CurlUrl("/sized"));
  // Reading from standard input keeps the file names out of both outputs, so the texts can be
  // compared whole.
  EXPECT_EQ(CommandOutput("sha256sum < " + Destination().string()), CommandOutput("sha256sum < " + oracle.string()));
  EXPECT_EQ(fs::file_size(Destination()), std::uintmax_t{8 << 20});

  for (const char* path : {"/unsized", "/chunked"}) {
    SCOPED_TRACE(path);
    reports.clear();
    ASSERT_TRUE(HttpDownloadToFile(Url(path), WindowsDestination(), error, kAgent, 8 << 20, record)) << error;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, fs::file_size(Destination()));
    for (const auto& report : reports) EXPECT_EQ(report.second, 0u) << "no Content-Length, no total";
  }
  // The second body, 5 times 100000 bytes, has replaced the 300000 bytes of the first.
  EXPECT_EQ(fs::file_size(Destination()), 500000u);

  EXPECT_FALSE(HttpDownloadToFile(Url("/empty"), WindowsDestination(), error, kAgent, 8 << 20, nullptr));
  EXPECT_EQ(error, "Downloaded file is empty");
  EXPECT_FALSE(LeftoverFiles()) << "the older destination went too";
}

TEST_F(HttpDownloadClientTest, DownloadSizeLimitIsExact) {
  server_->SetPlan(R"({"hosts": {"localhost": {"/package.zip": {"body": "z", "bodyRepeat": 100000}}}})");
  std::string error;
  EXPECT_TRUE(HttpDownloadToFile(Url("/package.zip"), WindowsDestination(), error, kAgent, 100000, nullptr)) << error;
  // The limit is one byte below the body; the file left by the successful download above is
  // removed with the failure.
  EXPECT_FALSE(HttpDownloadToFile(Url("/package.zip"), WindowsDestination(), error, kAgent, 99999, nullptr));
  EXPECT_EQ(error, "Downloaded file exceeds size limit");
  EXPECT_FALSE(LeftoverFiles());
}

TEST_F(HttpDownloadClientTest, CertificateAndConnectionFailuresCarryWinHttpErrors) {
  // This CA is left out of the machine root, so its certificate has the right name but an unknown
  // issuer.
  TestCa stranger(temp_.path() / "stranger-ca");
  ASSERT_TRUE(stranger.ok());
  PeerHttpsServer untrusted(
      {.certificate = stranger.Issue("localhost", {"localhost"}), .folder = temp_.path() / "untrusted"});
  ASSERT_TRUE(untrusted.ok());
  // The plan answers any host and path, so a failure below comes from the connection and not from
  // the plan.
  const std::string plan = R"({"hosts": {"*": {"*": {"body": "ok"}}}})";
  server_->SetPlan(plan);
  untrusted.SetPlan(plan);
  // A port nobody listens on: bound, never listened to, closed.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const int closedPort = ntohs(address.sin_port);
  close(probe);

  // WinHTTP's codes: 12175 is a failed TLS check, 12029 a connection that could not be made, 12007
  // a name that does not resolve.
  struct Case {
    std::string name, url;
    std::string error;  // Empty: succeeds.
  } cases[] = {
      {"trusted", "https://localhost:" + std::to_string(server_->port()) + "/", ""},
      {"untrusted root", "https://localhost:" + std::to_string(untrusted.port()) + "/",
       "Network request failed (error 12175)"},
      {"wrong name", "https://127.0.0.1:" + std::to_string(server_->port()) + "/",
       "Network request failed (error 12175)"},
      {"closed port", "https://localhost:" + std::to_string(closedPort) + "/", "Network request failed (error 12029)"},
      {"reserved name absent from hosts", "https://nowhere-at-all.brindle.invalid/",
       "Network request failed (error 12007)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body, error;
    const bool ok = HttpGetToMemory(Wide(c.url), body, error, kAgent, nullptr, 3000, 3000);
    EXPECT_EQ(ok, c.error.empty());
    if (!ok) {
      EXPECT_EQ(error, c.error);
    }
    if (c.name == "reserved name absent from hosts") continue;  // curl would ask DNS.
    // curl prints 000 when it got no response, so 200 is equal to success; it judges certificate
    // and port independently of the client.
    const std::string curl = CommandOutput("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' --cacert " +
                                           ca_.certPath().string() + " " + c.url);
    EXPECT_EQ(curl == "200", ok) << "curl says " << curl;
  }
}

// A reserved name resolves through the hosts file alone: a child in a mount namespace of its own
// sees a hosts file naming the update host, as "ip netns exec" shows a namespace its own.
TEST_F(HttpDownloadClientTest, ReservedNameResolvesFromTheHostsFile) {
  PeerHttpsServer named({.certificate = ca_.Issue("named", {"updates.brindle.invalid"}), .folder = temp_.path() / "n"});
  ASSERT_TRUE(named.ok());
  named.SetPlan(R"({"hosts": {"*": {"*": {"body": "from the hosts file"}}}})");
  const fs::path hosts = temp_.path() / "hosts";
  // The name stands second on its line, in other letter case and with a closing dot, so the lookup
  // has to cope with all three.
  std::ofstream(hosts) << "# test hosts\n127.0.0.1\tlocalhost\n127.0.0.1 other.invalid Updates.Brindle.Invalid.\n";
  const std::u16string url = Wide("https://updates.brindle.invalid:" + std::to_string(named.port()) + "/latest.json");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The mounts are made private first, or the changed hosts file could spread beyond the child.
    // Code 2 means the namespace could not be set up, which is skipped and not failed.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      _exit(2);
    }
    std::string body, error;
    const bool ok = HttpGetToMemory(url, body, error, kAgent, nullptr, 3000, 3000);
    // _exit ends the child without running destructors, which would take down the server and
    // folders the parent still uses.
    _exit(ok && body == "from the hosts file" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The peer runs outside the child, so its log shows the request here.
  EXPECT_EQ(named.Requests().size(), 1u);
}

}  // namespace
}  // namespace brindle
