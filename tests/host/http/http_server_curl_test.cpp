// curl as an independent HTTP/1.1 client of the server.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "host/http/http_server.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

// Each test gets a server and a temporary directory of its own. The members are built before SetUp
// runs, so the server starts even when the test is then skipped for want of curl.
class HttpServerCurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CommandOutput("curl --version").find("curl") != 0) GTEST_SKIP() << "curl is not installed";
  }

  // curl against the server, with a bounded run time; its output (headers included with -i).
  std::string Curl(const std::string& arguments) {
    return CommandOutput("curl -sS --max-time 20 " + arguments);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }

  // Atomic because the handler counts while the server runs and the test body reads the value. It
  // is declared before server_ and so outlives the server whose handler uses it.
  std::atomic<int> uploads_{0};
  RunningServer server_{[this](HttpServer& s) {
    AddGetRoute(s, "/hello", [](HttpRequest&, HttpResponse& response) {
      SetResponseBody(response, "hello", "text/plain");
    });
    AddPostRoute(s, "/echo", [this](HttpRequest& request, HttpResponse& response) {
      ++uploads_;
      SetResponseBody(response, request.body, "application/octet-stream");
    });
  }};
  ScopedTempDir temp_;
};

TEST_F(HttpServerCurlTest, GetAndKeepAlive) {
  EXPECT_EQ(Curl(Url("/hello")), "hello");
  // Two transfers in one run share the connection: the second makes no new connect.
  const std::string counts = Curl("-o /dev/null -o /dev/null -w '%{num_connects} ' " + Url("/hello") + " " + Url("/hello"));
  EXPECT_EQ(counts, "1 0 ");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/missing")), "404");
}

TEST_F(HttpServerCurlTest, HeadCarriesLengthWithoutBody) {
  const std::string head = Curl("-I " + Url("/hello"));
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  // The length is that of the five-byte body a GET would carry, although no body follows here.
  EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("hello"), std::string::npos);
}

TEST_F(HttpServerCurlTest, Http10IsRefused) {
  EXPECT_EQ(Curl("--http1.0 -o /dev/null -w '%{http_code}' " + Url("/hello")), "400");
}

TEST_F(HttpServerCurlTest, UploadsWithExpectContinueAndChunked) {
  // Counting numbers, unlike one repeated byte, make a lost or swapped block change the text even
  // when the size still fits.
  const std::string body = [] {
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += std::to_string(i) + ",";
    return text;
  }();
  const std::string file = (temp_.path() / "body.bin").string();
  std::ofstream(file, std::ios::binary) << body;
  const std::string returned = (temp_.path() / "returned.bin").string();
  struct Case {
    const char* name;
    std::string options;
  };
  // The long expect timeout keeps curl waiting for the interim reply; with its short default it
  // could send the body unasked and hide a missing 100.
  const Case cases[] = {
      {"Expect: 100-continue", "-H 'Expect: 100-continue' --expect100-timeout 10"},
      {"chunked", "-H 'Transfer-Encoding: chunked'"},
      {"chunked with Expect", "-H 'Transfer-Encoding: chunked' -H 'Expect: 100-continue' --expect100-timeout 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a failed transfer could pass by reading the file the case before it left
    // behind.
    std::remove(returned.c_str());
    const std::string verbose = Curl("-v " + c.options + " --data-binary @" + file + " -o " + returned + " " + Url("/echo"));
    std::ifstream in(returned, std::ios::binary);
    const std::string echoed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(echoed.size(), body.size()) << verbose;
    // A plain comparison keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(echoed == body);
    if (c.options.find("Expect") != std::string::npos) {
      EXPECT_NE(verbose.find("HTTP/1.1 100 Continue"), std::string::npos) << verbose;
    }
  }
  // An unknown expectation is refused before the handler runs, so the count below stays at the
  // three uploads of the loop.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -H 'Expect: 200-ok' --data x " + Url("/echo")), "417");
  EXPECT_EQ(uploads_.load(), 3);
}

}  // namespace
}  // namespace brindle::test
