// The WinHTTP stand-in against a python3 HTTPS server on loopback with a test CA: requests and
// their headers as the server saw them, kept-alive connections, redirects, certificate checks
// (with curl as the independent judge), time-outs, large bodies and the documented handle errors.
#include "platform/winhttp/winhttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "tests/rtc/command_output.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::PeerHttpsServer;
using brindle::test::ScopedMachineRoot;
using brindle::test::ServedRequest;
using brindle::test::ScopedTempDir;
using brindle::test::TestCa;
using Clock = std::chrono::steady_clock;

const WCHAR* W(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }

struct Reply {
  DWORD error = 0;  // 0 when every step succeeded.
  DWORD status = 0;
  std::string body;
};

class WinHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    server_ = std::make_unique<PeerHttpsServer>(
        PeerHttpsServer::Options{.certificate = ca_.Issue("localhost", {"localhost"}), .folder = temp_.path() / "server"});
    ASSERT_TRUE(server_->ok());
    ca_.TrustIn(machine_.path());
    session_ = WinHttpOpen(W(u"Brindle"), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session_, nullptr);
    ASSERT_TRUE(WinHttpSetTimeouts(session_, 1500, 1500, 2000, 2000));
  }
  void TearDown() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  HINTERNET Connect(const char16_t* host = u"localhost") {
    return WinHttpConnect(session_, W(host), static_cast<INTERNET_PORT>(server_->port()), 0);
  }

  // One whole request on `connection`; reads the body in 2048-byte pieces as the product does.
  static Reply Request(HINTERNET connection, const char16_t* verb, const char16_t* path, bool followRedirects = false,
                       const char16_t* headers = nullptr, std::string body = {}) {
    Reply reply;
    HINTERNET request = WinHttpOpenRequest(connection, W(verb), W(path), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) return {GetLastError()};
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    if (!followRedirects) WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
    const BOOL sent = WinHttpSendRequest(request, W(headers), headers ? static_cast<DWORD>(-1) : 0,
                                         body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()),
                                         static_cast<DWORD>(body.size()), 0);
    if (!sent || !WinHttpReceiveResponse(request, nullptr)) {
      reply.error = GetLastError();
      WinHttpCloseHandle(request);
      return reply;
    }
    DWORD size = sizeof(reply.status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &reply.status, &size, WINHTTP_NO_HEADER_INDEX);
    char buffer[2048];
    DWORD read = 0;
    while (WinHttpReadData(request, buffer, sizeof(buffer), &read) && read > 0) reply.body.append(buffer, read);
    if (read != 0) reply.error = GetLastError();
    WinHttpCloseHandle(request);
    return reply;
  }

  ScopedMachineRoot machine_;
  ScopedTempDir temp_;
  TestCa ca_{temp_.path() / "ca"};
  std::unique_ptr<PeerHttpsServer> server_;
  HINTERNET session_ = nullptr;
};

TEST_F(WinHttpTest, GetCarriesOnlyWinHttpsHeadersAndReusesTheConnection) {
  server_->SetPlan(R"({"hosts": {"localhost": {"/api/device": {"body": "{\"service\":\"brindle\"}"}}}})");
  HINTERNET connection = Connect();
  ASSERT_NE(connection, nullptr);
  const Reply first = Request(connection, u"GET", u"/api/device");
  const Reply second = Request(connection, u"GET", u"/api/device");
  WinHttpCloseHandle(connection);
  EXPECT_EQ(first.error, 0u);
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, "{\"service\":\"brindle\"}");
  EXPECT_EQ(second.body, first.body);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("user-agent"), "Brindle");
  EXPECT_EQ(requests[0].Header("host"), "localhost:" + std::to_string(server_->port()));
  EXPECT_EQ(requests[0].Header("accept"), "");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].clientPort, requests[1].clientPort) << "the second request must reuse the connection";
}

TEST_F(WinHttpTest, PostSendsHeadersAndBody) {
  server_->SetPlan(R"({"hosts": {"*": {"*": {"status": 503, "body": "{}"}}}})");
  HINTERNET connection = Connect();
  const Reply reply = Request(connection, u"POST", u"/api/wake", false,
                              u"Origin: https://localhost:7443\r\nContent-Type: application/json", R"({"mac":"x"})");
  const Reply empty = Request(connection, u"POST", u"/api/control-state", false, u"Origin: https://a:7443");
  WinHttpCloseHandle(connection);
  EXPECT_EQ(reply.status, 503u);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"mac":"x"})");
  EXPECT_EQ(requests[0].Header("origin"), "https://localhost:7443");
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].Header("content-length"), "0");
  EXPECT_EQ(requests[1].Header("content-type"), "") << "no body type is invented";
}

TEST_F(WinHttpTest, RedirectsAreReturnedWhenDisabledAndFollowedOtherwise) {
  server_->SetPlan(R"({"hosts": {"localhost": {
      "/moved": {"status": 302, "headers": {"Location": "/target"}, "body": ""},
      "/target": {"body": "here"}}}})");
  HINTERNET connection = Connect();
  const Reply kept = Request(connection, u"GET", u"/moved", false);
  EXPECT_EQ(kept.status, 302u);
  EXPECT_EQ(server_->Requests().size(), 1u) << "the target sees nothing";
  const Reply followed = Request(connection, u"GET", u"/moved", true);
  WinHttpCloseHandle(connection);
  EXPECT_EQ(followed.status, 200u);
  EXPECT_EQ(followed.body, "here");
}

TEST_F(WinHttpTest, CertificateChecksAgreeWithCurl) {
  server_->SetPlan(R"({"hosts": {"*": {"*": {"body": "ok"}}}})");
  const std::string port = std::to_string(server_->port());
  struct Case {
    const char* what;
    const char16_t* host;
    const char* curlHost;
    bool trustCa;
    bool passes;
  };
  const Case cases[] = {{"trusted CA, right name", u"localhost", "localhost", true, true},
                        {"name not in the certificate", u"127.0.0.1", "127.0.0.1", true, false},
                        {"unknown CA", u"localhost", "localhost", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.trustCa) std::filesystem::remove_all(machine_.path() / "trusted-roots");
    HINTERNET connection = Connect(c.host);
    const Reply reply = Request(connection, u"GET", u"/");
    WinHttpCloseHandle(connection);
    EXPECT_EQ(reply.error, c.passes ? 0u : ERROR_WINHTTP_SECURE_FAILURE);
    const std::string caOption = c.trustCa ? " --cacert " + ca_.certPath().string() : "";
    const std::string curl = CommandOutput("curl -s -o /dev/null -w '%{http_code}' --noproxy '*'" + caOption +
                                           " https://" + c.curlHost + ":" + port + "/");
    EXPECT_EQ(curl == "200", c.passes) << curl;
  }
}

TEST_F(WinHttpTest, SilentPeerEndsWithinTheReceiveTimeout) {
  server_->SetPlan(R"({"hosts": {"*": {"*": {"silent": true}}}})");
  HINTERNET connection = Connect();
  HINTERNET request = WinHttpOpenRequest(connection, W(u"GET"), W(u"/"), nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE);
  ASSERT_TRUE(WinHttpSetTimeouts(request, 1000, 1000, 100, 300));
  const auto started = Clock::now();
  const BOOL ok = WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr);
  const auto elapsed = Clock::now() - started;
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_TIMEOUT);
  EXPECT_LT(elapsed, std::chrono::seconds(10)) << "the silent peer never answers: only the time-out ends the wait";
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
}

TEST_F(WinHttpTest, LargeBodyArrivesWholeThroughTheBoundedBuffer) {
  server_->SetPlan(R"({"hosts": {"*": {"*": {"body": "0123456789abcdef", "bodyRepeat": 262144}}}})");
  HINTERNET connection = Connect();
  const Reply reply = Request(connection, u"GET", u"/big");
  WinHttpCloseHandle(connection);
  EXPECT_EQ(reply.error, 0u);
  ASSERT_EQ(reply.body.size(), 16u * 262144u);
  EXPECT_EQ(reply.body.substr(reply.body.size() - 16), "0123456789abcdef");
}

TEST_F(WinHttpTest, OneSessionCarriesConcurrentRequests) {
  server_->SetPlan(R"({"hosts": {"*": {"*": {"body": "ok", "delaysMs": [200]}}}})");
  std::vector<std::thread> threads;
  std::vector<Reply> replies(12);
  server_->ClearLog();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    threads.emplace_back([this, i, &replies] {
      HINTERNET connection = Connect();
      replies[i] = Request(connection, u"GET", u"/");
      WinHttpCloseHandle(connection);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Reply& reply : replies) EXPECT_EQ(reply.body, "ok");
  // Requests made one after another never overlap at the server, however fast or slow the machine.
  const std::vector<ServedRequest> served = server_->Requests();
  ASSERT_EQ(served.size(), replies.size());
  std::size_t mostAtOnce = 0;
  for (const ServedRequest& at : served) {
    std::size_t inFlight = 0;
    for (const ServedRequest& other : served) inFlight += other.start <= at.start && at.start < other.end;
    mostAtOnce = std::max(mostAtOnce, inFlight);
  }
  EXPECT_GE(mostAtOnce, 2u) << "requests ran one after another";
}

TEST_F(WinHttpTest, DocumentedHandleAndStateErrors) {
  HINTERNET connection = Connect();
  HINTERNET request = WinHttpOpenRequest(connection, W(u"GET"), W(u"/"), nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(WinHttpReceiveResponse(request, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  EXPECT_EQ(WinHttpConnect(request, W(u"localhost"), 1, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  DWORD value = 0;
  EXPECT_FALSE(WinHttpSetOption(request, 12345, &value, sizeof(value)));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_OPTION);
  EXPECT_EQ(WinHttpOpen(nullptr, 3, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  server_->SetPlan(R"({"hosts": {"*": {"*": {"body": "", "headers": {"X-Thing": "v1"}}}}})");
  ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
  DWORD size = 0;
  EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, W(u"X-Thing"), nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 3u * sizeof(char16_t));
  char16_t text[3];
  ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, W(u"x-thing"), text, &size, nullptr));
  EXPECT_EQ(std::u16string(text), u"v1");
  EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, W(u"X-Missing"), text, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_HEADER_NOT_FOUND);
  DWORD read = 1;
  char byte;
  EXPECT_TRUE(WinHttpReadData(request, &byte, 1, &read));
  EXPECT_EQ(read, 0u) << "an empty body ends at once";

  EXPECT_TRUE(WinHttpCloseHandle(request));
  EXPECT_FALSE(WinHttpCloseHandle(request));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  WinHttpCloseHandle(connection);
}

TEST_F(WinHttpTest, ClosedPortIsCannotConnect) {
  HINTERNET connection = WinHttpConnect(session_, W(u"localhost"), 1, 0);
  const Reply reply = Request(connection, u"GET", u"/");
  WinHttpCloseHandle(connection);
  EXPECT_EQ(reply.error, ERROR_WINHTTP_CANNOT_CONNECT);
}

}  // namespace
