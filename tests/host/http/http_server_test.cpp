/*
 * Talks to a running server in raw bytes, so that it can send broken heads, cut bodies and
 * pipelined requests that an ordinary client would not produce. The handlers of EchoRoutes return
 * what the server made of a request, which lets a reply body prove how the request was parsed.
 * Tests that need other handlers or shorter time limits build a RunningServer of their own. The
 * lifecycle tests at the end drive Listen, Run and Stop directly, and the last test matches route
 * patterns without any server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "host/http/http_server.h"
#include "tests/host/http/http_test_client.h"

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

// Shared by the fixture and by several tests with servers of their own. A changed reply format
// here changes the expected bodies in the case table too.
void EchoRoutes(HttpServer& server) {
  AddGetRoute(server, "/hello", [](HttpRequest&, HttpResponse& response) {
    SetResponseBody(response, "hello", "text/plain");
  });
  AddPostRoute(server, "/echo", [](HttpRequest& request, HttpResponse& response) {
    SetResponseBody(response, request.body, "text/plain");
  });
  AddDeleteRoute(server, "/echo", [](HttpRequest& request, HttpResponse& response) {
    SetResponseBody(response, "deleted:" + request.body, "text/plain");
  });
  // Returns the whole path and the captured part, both after decoding: /path/%41%62 gives
  // "/path/Ab|Ab".
  AddGetRoute(server, "/path/{name}", [](HttpRequest& request, HttpResponse& response) {
    SetResponseBody(response, request.path + "|" + request.pathParam, "text/plain");
  });
  AddGetRoute(server, "/api/sessions/{session}", [](HttpRequest& request, HttpResponse& response) {
    SetResponseBody(response, request.pathParam, "text/plain");
  });
  // Brackets around each pair make order, repeats and empty values visible: q=1&q=2&flag gives
  // "[q=1][q=2][flag=]".
  AddGetRoute(server, "/query", [](HttpRequest& request, HttpResponse& response) {
    std::string text;
    for (const auto& pair : request.query) text += "[" + pair.first + "=" + pair.second + "]";
    SetResponseBody(response, text, "text/plain");
  });
  // The angle brackets show whether blanks around a value were trimmed, and keep a header with an
  // empty value apart from an absent one, which gives "none".
  AddGetRoute(server, "/header", [](HttpRequest& request, HttpResponse& response) {
    const std::string name = GetQueryParam(request, "name");
    SetResponseBody(response, HasRequestHeader(request, name) ? "<" + GetRequestHeader(request, name) + ">" : "none",
                    "text/plain");
  });
  AddGetRoute(server, "/length", [](HttpRequest& request, HttpResponse& response) {
    SetResponseBody(response, std::to_string(request.contentLength), "text/plain");
  });
}

// Each extra header must bring its own CRLF, because the blank line that ends the head is appended
// directly after them.
std::string Get(std::string_view target, std::string_view extraHeaders = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extraHeaders) + "\r\n";
}

// Adds no Content-Length by itself: the caller states the framing in the headers, so a case can
// make it disagree with the body on purpose.
std::string Post(std::string_view target, std::string_view headers, std::string_view body) {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n" +
         std::string(body);
}

struct ExchangeCase {
  const char* name;
  std::string request;
  int status;
  std::string body;
  bool closes;          // the reply says "Connection: close"
};

// The server is a member, so each test starts with a fresh one and no connection carries over from
// another test.
class HttpServerTest : public ::testing::Test {
 protected:
  RunningServer server_{EchoRoutes};
};

// Table of single requests, each on a connection of its own. A 400, 417 or 431 reply announces the
// close, since the bytes that follow can no longer be framed with certainty. A 404 leaves the
// connection usable, because the request itself was well formed.
TEST_F(HttpServerTest, RequestsGiveStatusBodyAndConnectionBehaviour) {
  // Longer than the 65536 bytes a head may have, so this one header is enough to bring a 431.
  const std::string longHeader(70000, 'a');
  // Both numbers named as above 64 bits are 2 to the power of 64, one more than fits:
  // 18446744073709551616 in decimal and a 1 with sixteen zeros in hexadecimal. A parser that
  // wrapped around would read them as 0 and accept an empty body. Equal repeated lengths are
  // merged to one value, while different ones are refused.
  const std::vector<ExchangeCase> cases = {
      {"plain GET", Get("/hello"), 200, "hello", false},
      {"HTTP/1.0", "GET /hello HTTP/1.0\r\nHost: x\r\n\r\n", 400, "", true},
      {"lower-case version", "GET /hello http/1.1\r\nHost: x\r\n\r\n", 400, "", true},
      {"HTTP/1.2", "GET /hello HTTP/1.2\r\n\r\n", 400, "", true},
      {"target without solidus", Get("hello"), 400, "", true},
      {"absolute target", Get("http://x/hello"), 400, "", true},
      {"double space", "GET  /hello HTTP/1.1\r\n\r\n", 400, "", true},
      {"bad method token", "G(T /hello HTTP/1.1\r\n\r\n", 400, "", true},
      {"cut escape", Get("/a%2"), 400, "", true},
      {"encoded line feed", Get("/a%0A"), 400, "", true},
      {"encoded NUL in query", Get("/query?a=%00"), 400, "", true},
      {"bad escape in query", Get("/query?a=%zz"), 400, "", true},
      {"plus kept in path", Get("/path/a+b"), 200, "/path/a+b|a+b", false},
      {"escaped path", Get("/path/%41%62"), 200, "/path/Ab|Ab", false},
      {"plus is space in query", Get("/query?q=a+b"), 200, "[q=a b]", false},
      {"query repeats and bare names", Get("/query?q=1&q=2&flag&e=%3D"), 200, "[q=1][q=2][flag=][e==]", false},
      {"session pattern", Get("/api/sessions/AB-12"), 200, "AB-12", false},
      {"session pattern refuses letters", Get("/api/sessions/xyz"), 404, "", false},
      {"session pattern refuses empty", Get("/api/sessions/"), 404, "", false},
      {"session pattern refuses solidus", Get("/api/sessions/a/b"), 404, "", false},
      {"no route", Get("/nowhere"), 404, "", false},
      {"POST to a GET route", Post("/hello", "Content-Length: 0\r\n", ""), 404, "", false},
      {"Content-Length list of equal values", Post("/echo", "Content-Length: 5, 5\r\n", "hello"), 200, "hello", false},
      {"two equal Content-Length headers", Post("/echo", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello"), 200,
       "hello", false},
      {"Content-Length list of different values", Post("/echo", "Content-Length: 5, 6\r\n", "hello"), 400, "", true},
      {"two different Content-Length headers", Post("/echo", "Content-Length: 5\r\nContent-Length: 6\r\n", "hello"),
       400, "", true},
      {"negative Content-Length", Post("/echo", "Content-Length: -5\r\n", "hello"), 400, "", true},
      {"hexadecimal Content-Length", Post("/echo", "Content-Length: 0x5\r\n", "hello"), 400, "", true},
      {"Content-Length with inner space", Post("/echo", "Content-Length: 5 5\r\n", "hello"), 400, "", true},
      {"empty Content-Length", Post("/echo", "Content-Length: \r\n", ""), 400, "", true},
      {"Content-Length above 64 bits", Post("/echo", "Content-Length: 18446744073709551616\r\n", ""), 400, "", true},
      {"Content-Length is stored as decimal text", Get("/header?name=content-length", "Content-Length: 0, 0\r\n"),
       200, "<0>", false},
      {"Content-Length with Transfer-Encoding",
       Post("/echo", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400, "", true},
      {"Transfer-Encoding other than chunked", Post("/echo", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"),
       400, "", true},
      {"two Transfer-Encoding headers",
       Post("/echo", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400, "", true},
      {"Transfer-Encoding in capitals", Post("/echo", "Transfer-Encoding: CHUNKED\r\n", "2\r\nok\r\n0\r\n\r\n"), 200,
       "ok", false},
      {"two Host headers", "GET /hello HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400, "", true},
      {"empty Host", "GET /hello HTTP/1.1\r\nHost:\r\n\r\n", 400, "", true},
      {"Host with solidus", "GET /hello HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, "", true},
      {"Host with at sign", "GET /hello HTTP/1.1\r\nHost: user@a\r\n\r\n", 400, "", true},
      {"Host with backslash", "GET /hello HTTP/1.1\r\nHost: a\\b\r\n\r\n", 400, "", true},
      {"Host with space", "GET /hello HTTP/1.1\r\nHost: a b\r\n\r\n", 400, "", true},
      {"no Host", "GET /hello HTTP/1.1\r\n\r\n", 200, "hello", false},
      {"Host with port", "GET /hello HTTP/1.1\r\nHost: [::1]:7443\r\n\r\n", 200, "hello", false},
      {"two Accept headers joined", Get("/header?name=accept", "Accept: a\r\nAccept: b\r\n"), 200, "<a, b>", false},
      {"header names ignore case", Get("/header?name=X-Thing", "x-THING:  v  \r\n"), 200, "<v>", false},
      {"space before colon", Get("/hello", "Accept : a\r\n"), 400, "", true},
      {"obsolete line folding", Get("/hello", "Accept: a\r\n b\r\n"), 400, "", true},
      {"line without colon", Get("/hello", "Accept\r\n"), 400, "", true},
      {"empty header name", Get("/hello", ": a\r\n"), 400, "", true},
      {"control byte in value", Get("/hello", "Accept: a\x01z\r\n"), 400, "", true},
      {"DEL in value", Get("/hello", "Accept: a\x7Fz\r\n"), 400, "", true},
      {"tab in value is fine", Get("/header?name=accept", "Accept: a\tb\r\n"), 200, "<a\tb>", false},
      {"bare LF in request line", "GET /hello HTTP/1.1\nHost: x\r\n\r\n", 400, "", true},
      {"bare LF in header", "GET /hello HTTP/1.1\r\nHost: x\n\r\n", 400, "", true},
      {"CR inside a value", Get("/hello", "Accept: a\rb\r\n"), 400, "", true},
      {"Expect other than 100-continue", Post("/echo", "Content-Length: 2\r\nExpect: later\r\n", "ok"), 417, "", true},
      {"connection close honoured", Get("/hello", "Connection: keep-alive, Close\r\n"), 200, "hello", true},
      {"DELETE reads its body", "DELETE /echo HTTP/1.1\r\nContent-Length: 2\r\n\r\nok", 200, "deleted:ok", false},
      {"POST body short of its length", Post("/echo", "Content-Length: 10\r\n", "short"), 400, "", true},
      {"chunked body", Post("/echo", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), 200,
       "hello world", false},
      {"chunk extensions and quoted strings",
       Post("/echo", "Transfer-Encoding: chunked\r\n", "5;a=b;q=\"x;\\\"y\"\r\nhello\r\n0;last\r\n\r\n"), 200,
       "hello", false},
      {"chunk size with leading blanks and capitals",
       Post("/echo", "Transfer-Encoding: chunked\r\n", " \tA\r\n0123456789\r\n0\r\n\r\n"), 200, "0123456789",
       false},
      {"chunked trailers", Post("/echo", "Transfer-Encoding: chunked\r\n", "2\r\nok\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n"),
       200, "ok", false},
      {"bad trailer", Post("/echo", "Transfer-Encoding: chunked\r\n", "2\r\nok\r\n0\r\nbad trailer\r\n\r\n"), 400, "",
       true},
      {"unclosed quote in extension", Post("/echo", "Transfer-Encoding: chunked\r\n", "2;a=\"x\r\nok\r\n0\r\n\r\n"),
       400, "", true},
      {"control byte in extension", Post("/echo", "Transfer-Encoding: chunked\r\n", "2;a\x01\r\nok\r\n0\r\n\r\n"), 400,
       "", true},
      {"chunk size not hexadecimal", Post("/echo", "Transfer-Encoding: chunked\r\n", "2g\r\nok\r\n0\r\n\r\n"), 400, "",
       true},
      {"chunk size with sign", Post("/echo", "Transfer-Encoding: chunked\r\n", "+2\r\nok\r\n0\r\n\r\n"), 400, "", true},
      {"chunk size above 64 bits",
       Post("/echo", "Transfer-Encoding: chunked\r\n", "10000000000000000\r\nok\r\n0\r\n\r\n"), 400, "", true},
      {"chunk data too long", Post("/echo", "Transfer-Encoding: chunked\r\n", "2\r\nokk\r\n0\r\n\r\n"), 400, "", true},
      {"chunk end bare LF", Post("/echo", "Transfer-Encoding: chunked\r\n", "2\r\nok\n0\r\n\r\n"), 400, "", true},
      {"chunked body never ends", Post("/echo", "Transfer-Encoding: chunked\r\n", "2\r\nok\r\n"), 400, "", true},
      {"head too long", Get("/hello", "X-Long: " + longHeader + "\r\n"), 431, "", true},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    const std::string raw = Exchange(server_.port(), c.request, &closed);
    const auto replies = ParseResponses(raw);
    // An assertion rather than an expectation, because the lines below index the first reply.
    ASSERT_FALSE(replies.empty()) << raw;
    EXPECT_EQ(replies[0].status, c.status) << raw;
    EXPECT_EQ(replies[0].body, c.body);
    // Compares two truth values, so a close that is announced without need fails just as a missing
    // one does.
    EXPECT_EQ(replies[0].Header("Connection") == "close", c.closes) << raw;
    // The connection ends in every case, also where the reply does not announce it; the closes
    // column is about the header alone.
    EXPECT_TRUE(closed);
    // Bytes left over after a refused request must not be taken for another request and answered
    // as well.
    EXPECT_EQ(replies.size(), 1u);
  }
}

TEST_F(HttpServerTest, FixedHeadersAndNoReasonPhrase) {
  const std::string raw = Exchange(server_.port(), Get("/hello"));
  // Eight bytes of version, a space, three digits, a space and CRLF make 15. The space after the
  // status stays even though no reason phrase follows it.
  EXPECT_EQ(raw.substr(0, 15), "HTTP/1.1 200 \r\n");
  const auto replies = ParseResponses(raw);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Header("Cache-Control"), "no-store");
  EXPECT_EQ(replies[0].Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(replies[0].Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(replies[0].Header("Content-Type"), "text/plain");
  EXPECT_EQ(replies[0].Header("Content-Length"), "5");
  // Keep-alive is the default in HTTP/1.1, so a reply that leaves the connection open carries no
  // Connection header.
  EXPECT_FALSE(replies[0].HasHeader("Connection"));
  const auto refused = ParseResponses(Exchange(server_.port(), "bad\r\n\r\n"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 400);
  // Even a refusal without a body states its length; otherwise a client could not tell where the
  // reply ends before the connection does.
  EXPECT_EQ(refused[0].Header("Content-Length"), "0");
}

// A head full of distinct names keeps each; repeats anywhere among them still join their first.
TEST_F(HttpServerTest, ThousandsOfDistinctHeadersAreEachKept) {
  // Names H0 to H6110 fill 60000 bytes, which leaves room under the 65536-byte budget for the
  // request line and the two lines added below.
  std::string head;
  int count = 0;
  while (head.size() < 60000) head += "H" + std::to_string(count++) + ": v\r\n";
  // The second H0 comes thousands of lines after the first, so joining them cannot depend on the
  // two being neighbours.
  head += "H0: again\r\nHost: 127.0.0.1\r\n";
  // Asking in lower case for names sent in upper case checks the lookup as well: h0 has both
  // values in order of arrival, h1 only its own.
  for (const auto& [name, expected] : {std::pair{"h0", "<v, again>"}, {"h1", "<v>"}}) {
    SCOPED_TRACE(name);
    const std::string request =
        "GET /header?name=" + std::string(name) + " HTTP/1.1\r\n" + head + "\r\n";
    const auto replies = ParseResponses(Exchange(server_.port(), request));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, expected);
  }
  // The last name added would be the first to go if the server kept only a limited number of
  // headers.
  const std::string last = "H" + std::to_string(count - 1);
  const auto replies =
      ParseResponses(Exchange(server_.port(), "GET /header?name=" + last + " HTTP/1.1\r\n" + head + "\r\n"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].body, "<v>");
}

TEST_F(HttpServerTest, HeadOfExactlyTheBudgetIsAcceptedOneByteMoreIs431) {
  const std::string start = "GET /hello HTTP/1.1\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  for (const std::size_t total : {std::size_t{65536}, std::size_t{65537}}) {
    SCOPED_TRACE(total);
    // The budget covers the request line and the closing blank line too. The fixed parts take 28
    // and 4 bytes, so 65504 bytes of padding reach 65536 exactly, and one more goes over.
    const std::string request = start + std::string(total - start.size() - end.size(), 'p') + end;
    ASSERT_EQ(request.size(), total);
    const auto replies = ParseResponses(Exchange(server_.port(), request));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, total == 65536 ? 200 : 431);
  }
  // Budget over many lines, each well below it.
  std::string many = "GET /hello HTTP/1.1\r\n";
  while (many.size() < 70000) many += "X-Line: 0123456789012345678901234567890123456789\r\n";
  // About 1400 lines of 50 bytes each: a limit applied to single lines would let this head
  // through, so the sum has to be checked.
  many += "\r\n";
  const auto replies = ParseResponses(Exchange(server_.port(), many));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 431);
}

TEST_F(HttpServerTest, HeadAnswersAsGetWithoutBody) {
  // The GET sent right behind the HEAD acts as a probe: stray body bytes after the first reply
  // would spoil the status line of the second.
  const std::string raw = Exchange(server_.port(), "HEAD /hello HTTP/1.1\r\n\r\n" + Get("/hello"));
  // The flags mark which replies answer a HEAD. The first one announces 5 bytes that do not
  // follow, and read as an ordinary reply it would swallow the start of the next.
  const auto replies = ParseResponses(raw, {true, false});
  ASSERT_EQ(replies.size(), 2u) << raw;
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].Header("Content-Length"), "5");
  EXPECT_EQ(replies[0].body, "");
  EXPECT_EQ(replies[1].body, "hello");  // so the HEAD reply carried no body bytes
  const auto missing = ParseResponses(Exchange(server_.port(), "HEAD /nowhere HTTP/1.1\r\n\r\n"), {true});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].status, 404);
}

TEST_F(HttpServerTest, PipelinedAndKeepAliveRequestsAreServedInOrder) {
  // All three requests go out in one piece. The server must take exactly 3 bytes as the POST body,
  // or the third request line would begin with leftover text.
  const std::string raw = Exchange(server_.port(), Get("/path/one") + Post("/echo", "Content-Length: 3\r\n", "two") +
                                                       Get("/path/three"));
  const auto replies = ParseResponses(raw);
  ASSERT_EQ(replies.size(), 3u) << raw;
  EXPECT_EQ(replies[0].body, "/path/one|one");
  EXPECT_EQ(replies[1].body, "two");
  EXPECT_EQ(replies[2].body, "/path/three|three");

  // The same connection is used again, this time with each request sent only after the reply to
  // the one before has been read.
  RawClient client(server_.port());
  ASSERT_TRUE(client.Send(Get("/hello")));
  EXPECT_EQ(ParseResponses(client.ReadResponse()).at(0).body, "hello");
  ASSERT_TRUE(client.Send(Get("/path/again")));
  EXPECT_EQ(ParseResponses(client.ReadResponse()).at(0).body, "/path/again|again");
}

TEST_F(HttpServerTest, UnreadBodyForcesClose) {
  // The GET route never reads the body, so the bytes after the head cannot be framed.
  const std::string request = "GET /hello HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" + Get("/hello");
  bool closed = false;
  const auto replies = ParseResponses(Exchange(server_.port(), request, &closed));
  // The request holds a complete second GET, but only one reply may come: once the body is left
  // unread, nothing after the head is interpreted.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].Header("Connection"), "close");
  EXPECT_TRUE(closed);
  // The chunked body holds no data, yet its final chunk is still unread on the connection, so this
  // case has to close too.
  const auto chunked = ParseResponses(Exchange(server_.port(), "GET /hello HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"));
  ASSERT_EQ(chunked.size(), 1u);
  EXPECT_EQ(chunked[0].Header("Connection"), "close");
}

TEST_F(HttpServerTest, ExpectContinueSendsInterimReplyBeforeBody) {
  RawClient client(server_.port());
  // Promises 4 bytes but sends none yet. The capital C in the expectation checks that its value is
  // compared without regard to case.
  ASSERT_TRUE(client.Send(Post("/echo", "Content-Length: 4\r\nExpect: 100-Continue\r\n", "")));
  // The interim reply is 25 bytes long with its blank line. It has to arrive while the body is
  // still held back; a server that waited for the body first would leave both sides waiting.
  const std::string interim = client.ReadAtLeast(25);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.Send("body"));
  const auto replies = ParseResponses(client.ReadResponse());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body, "body");
}

TEST(HttpServerHookTest, PreRouteHookMayAnswerItself) {
  RunningServer server([](HttpServer& s) {
    EchoRoutes(s);
    // Returning true lets routing go on, and returning false sends the response as the hook filled
    // it. /hello does have a route, so the 403 shows that the hook runs before the handler.
    s.SetPreRouteHook([](HttpRequest& request, HttpResponse& response) {
      if (request.path != "/hello") return true;
      response.status = 403;
      SetResponseBody(response, "refused", "text/plain");
      return false;
    });
  });
  const auto refused = ParseResponses(Exchange(server.port(), Get("/hello")));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 403);
  EXPECT_EQ(refused[0].body, "refused");
  const auto passed = ParseResponses(Exchange(server.port(), Get("/path/x")));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].status, 200);
}

TEST(HttpServerReplyTest, HandlerHeadersCannotSplitTheReply) {
  RunningServer server([](HttpServer& s) {
    AddGetRoute(s, "/split", [](HttpRequest&, HttpResponse& response) {
      // Written out unchanged, the CRLF inside this value would end the header and start a
      // Set-Cookie line of its own.
      SetResponseHeader(response, "Content-Disposition", "attachment; filename=\"a\r\nSet-Cookie: x=1\"");
      SetResponseBody(response, "ok", "text/plain");
    });
    AddGetRoute(s, "/cached", [](HttpRequest&, HttpResponse& response) {
      SetResponseHeader(response, "cache-control", "max-age=60");
    });
  });
  const auto replies = ParseResponses(Exchange(server.port(), Get("/split")));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].HasHeader("Set-Cookie"));
  // The CR and LF are dropped and the rest is kept, so both pieces melt into one harmless value.
  EXPECT_EQ(replies[0].Header("Content-Disposition"), "attachment; filename=\"aSet-Cookie: x=1\"");
  const auto cached = ParseResponses(Exchange(server.port(), Get("/cached")));
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].Header("cache-control"), "max-age=60");
  int cacheHeaders = 0;
  // The handler wrote the name in lower case while the server's own default is Cache-Control.
  // Counting without regard to case shows that the default gave way instead of being sent beside
  // it.
  for (const auto& header : cached[0].headers) cacheHeaders += ToLowerAscii(header.first) == "cache-control";
  EXPECT_EQ(cacheHeaders, 1);
}

TEST(HttpServerReplyTest, ContentProviderStreamsAndShortProvidersEndTheConnection) {
  RunningServer server([](HttpServer& s) {
    AddGetRoute(s, "/stream", [](HttpRequest&, HttpResponse& response) {
      // The length is declared before any byte exists, and the provider has to deliver exactly
      // that many: three pieces of 100000 bytes.
      response.contentLength = 300000;
      response.contentProvider = [](const HttpBodySink& sink) {
        std::string piece(100000, 'z');
        for (int i = 0; i < 3; ++i) {
          if (!sink(piece.data(), piece.size())) return false;
        }
        return true;
      };
    });
    AddGetRoute(s, "/short", [](HttpRequest&, HttpResponse& response) {
      response.contentLength = 10;
      // Delivers 3 bytes of the promised 10, although the provider itself reports success.
      response.contentProvider = [](const HttpBodySink& sink) { return sink("abc", 3); };
    });
    AddGetRoute(s, "/long", [](HttpRequest&, HttpResponse& response) {
      response.contentLength = 2;
      // Delivers 3 bytes where 2 were promised; the surplus must not run into the next reply on
      // the connection.
      response.contentProvider = [](const HttpBodySink& sink) { return sink("abc", 3); };
    });
  });
  const auto replies = ParseResponses(Exchange(server.port(), Get("/stream") + Get("/stream")));
  // The second stream can only be read if the first ended exactly at its declared length.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].body, std::string(300000, 'z'));
  for (const char* path : {"/short", "/long"}) {
    SCOPED_TRACE(path);
    bool closed = false;
    const std::string raw = Exchange(server.port(), Get(path) + Get("/stream"), &closed);
    EXPECT_TRUE(closed);
    // The search starts at offset 1 to pass over the status line of the first reply, which stands
    // at offset 0.
    EXPECT_EQ(raw.find("HTTP/1.1 200 \r\n", 1), std::string::npos) << "the second request must not be served";
  }
}

TEST(HttpServerStreamTest, StreamHandlerReadsBodyOnce) {
  RunningServer server([](HttpServer& s) {
    // The handler pulls the body through read, which hands over pieces of a size it does not
    // choose, so they are added up.
    s.AddRoute(HttpRoute{"POST", "/upload", {}, [](HttpRequest&, HttpResponse& response, const HttpBodyReader& read) {
      std::size_t total = 0;
      const bool first = read([&](const char*, std::size_t length) {
        total += length;
        return true;
      });
      // This sink would refuse any piece, so a true result shows that it was never called: the
      // body had already been consumed and nothing was left to deliver.
      const bool second = read([&](const char*, std::size_t) { return false; });
      SetResponseBody(response, std::to_string(total) + (first ? "+" : "-") + (second ? "+" : "-"), "text/plain");
    }});
    s.AddRoute(HttpRoute{"POST", "/refuse", {}, [](HttpRequest&, HttpResponse& response, const HttpBodyReader& read) {
      // A sink that returns false stops the reading, and read passes that on as false.
      const bool ok = read([](const char*, std::size_t) { return false; });
      SetResponseBody(response, ok ? "read" : "refused", "text/plain");
    }});
  });
  const std::string body(200000, 'u');
  const auto replies = ParseResponses(
      Exchange(server.port(), Post("/upload", "Content-Length: 200000\r\n", body) + Get("/after")));
  // The 404 for the request behind the upload shows that all 200000 bytes were consumed and the
  // connection stayed in step.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].body, "200000++");
  EXPECT_EQ(replies[1].status, 404);
  const auto refused = ParseResponses(Exchange(server.port(), Post("/refuse", "Content-Length: 3\r\n", "abc")));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].body, "refused");
  // The refused body was not read to its end, so the connection cannot serve another request.
  EXPECT_EQ(refused[0].Header("Connection"), "close");
}

TEST(HttpServerLimitsTest, IdleConnectionAndSlowHeadAreClosedWithoutReply) {
  HttpTimeouts timeouts;
  // The head limit is twice the idle limit, so the two parts of the test can tell which of them
  // ended the connection.
  timeouts.idleMs = 300;
  timeouts.headMs = 600;
  RunningServer server(EchoRoutes, timeouts);
  {
    RawClient idle(server.port());
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    EXPECT_EQ(idle.ReadAll(&closed), "");
    EXPECT_TRUE(closed);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The bound lies a little under the 300 ms limit because the clock starts only after the
    // client has connected.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 3s);
  }
  {
    // Every byte arrives well within the idle time, but the head as a whole takes too long.
    RawClient slow(server.port());
    // These 60 bytes, sent one every 40 ms, need about 2.4 s: each gap is far below the 300 ms
    // idle limit, but the whole is well past the 600 ms for a head.
    const std::string request = Get("/hello", "X-Slow: 0123456789\r\n");
    const auto start = std::chrono::steady_clock::now();
    bool sendFailed = false;
    for (char c : request) {
      if (std::chrono::steady_clock::now() - start > 2s || !slow.Send(std::string_view(&c, 1))) {
        sendFailed = true;
        break;
      }
      std::this_thread::sleep_for(40ms);
    }
    bool closed = false;
    const std::string reply = slow.ReadAll(&closed);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(closed || sendFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  }
}

TEST(HttpServerLimitsTest, BodyDeadlineRefusesASlowBody) {
  HttpTimeouts timeouts;
  timeouts.bodyMs = 400;
  RunningServer server(EchoRoutes, timeouts);
  RawClient client(server.port());
  // Sends 7 of the 100 promised bytes and then stays silent. Unlike a late head, which is dropped
  // without a word, a late body is answered with 400, since its head was already complete.
  ASSERT_TRUE(client.Send(Post("/echo", "Content-Length: 100\r\n", "partial")));
  const auto start = std::chrono::steady_clock::now();
  const auto replies = ParseResponses(client.ReadAll());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 400);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(HttpServerLifecycleTest, StopWhileConnectionsBlockReturnsPromptly) {
  // Declared before the server, so that it is still there for a provider that runs until the
  // server has stopped.
  std::atomic<int> providerRuns{0};
  RunningServer server([&](HttpServer& s) {
    EchoRoutes(s);
    AddGetRoute(s, "/endless", [&](HttpRequest&, HttpResponse& response) {
      response.contentLength = 1ull << 40;
      // The pointer is copied into the provider, because this local variable is gone once the
      // handler has returned.
      const std::atomic<bool>* cancel = response.cancelFlag;
      response.contentProvider = [&, cancel](const HttpBodySink& sink) {
        ++providerRuns;
        std::string piece(65536, 'e');
        // The length of 2 to the power of 40 bytes is never reached; the provider ends only
        // through the cancel flag or a sink that fails.
        while (!cancel->load()) {
          if (!sink(piece.data(), piece.size())) return false;
        }
        return false;
      };
    });
  });
  // The four clients hold the server in four different waits: for a first byte, for the rest of a
  // head, for the rest of a body, and for room to send. Stop has to end each of them.
  RawClient idle(server.port());
  RawClient partialHead(server.port());
  ASSERT_TRUE(partialHead.Send("GET /hello HTTP/1.1\r\nHo"));
  RawClient partialBody(server.port());
  ASSERT_TRUE(partialBody.Send(Post("/echo", "Content-Length: 100\r\n", "x")));
  RawClient blockedSend(server.port());
  ASSERT_TRUE(blockedSend.Send(Get("/endless")));  // never read: the server's send blocks
  // Waits up to a second for the provider to start; the pause after it gives the socket buffers
  // time to fill, so that the send really blocks.
  for (int i = 0; i < 100 && providerRuns.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(server.StopAndJoin(), 2000ms);
  EXPECT_EQ(providerRuns.load(), 1);
}

TEST(HttpServerLifecycleTest, ListenRules) {
  HttpServer first;
  ASSERT_TRUE(first.IsReady());
  // Port 0 lets the system choose a free port, so the test does not collide with other programs;
  // the result is the port chosen.
  const int port = first.Listen("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  EXPECT_EQ(first.Listen("127.0.0.1", 0), -1) << "a server listens at most once";
  HttpServer second;
  EXPECT_EQ(second.Listen("127.0.0.1", port), -1) << "the port is held exclusively";
  EXPECT_FALSE(ListenOn(second, "localhost", 0)) << "names are never resolved";
  EXPECT_FALSE(ListenOn(second, "127.0.0.1", 70000));
  first.Stop();
  first.Run();  // returns at once after Stop
  // The first server object still exists here, so the port must have been given back by Stop and
  // Run, not by the destructor.
  HttpServer restarted;
  EXPECT_EQ(restarted.Listen("127.0.0.1", port), port) << "a restart reuses the port";
}

TEST(HttpServerLifecycleTest, StopBeforeRunAndDestroyWithoutRun) {
  auto server = std::make_unique<HttpServer>();
  ASSERT_GT(server->Listen("127.0.0.1", 0), 0);
  // The stop comes before anything runs, so it has to be remembered: Run must notice it and return
  // instead of waiting for connections that nobody will end.
  server->Stop();
  const auto start = std::chrono::steady_clock::now();
  server->Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  server.reset();
}

TEST(HttpRoutePatternTest, PatternsMatchAsDocumented) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    const char* param;
  };
  // A placeholder needs at least one character and does not reach past a solidus. {session} is
  // narrower than {id}: it refuses xyz, whereas {id} takes even backslashes and dots. Text after a
  // placeholder must match to the end of the path, so wakes does not pass for wake.
  const Case cases[] = {
      {"/api/status", "/api/status", true, ""},
      {"/api/status", "/api/status/", false, ""},
      {"/api/sessions/{session}", "/api/sessions/AB-12", true, "AB-12"},
      {"/api/sessions/{session}", "/api/sessions/xyz", false, ""},
      {"/api/sessions/{session}", "/api/sessions/", false, ""},
      {"/api/sessions/{session}", "/api/sessions/a/b", false, ""},
      {"/display/{id}", "/display/\\\\.\\DISPLAY1", true, "\\\\.\\DISPLAY1"},
      {"/api/peers/{id}/wake", "/api/peers/p1/wake", true, "p1"},
      {"/api/peers/{id}/wake", "/api/peers//wake", false, ""},
      {"/api/peers/{id}/wake", "/api/peers/p1/wakes", false, ""},
      {"/a/{x}", "/a", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    std::string param;
    EXPECT_EQ(MatchRoutePattern(c.pattern, c.path, &param), c.matches);
    // Checked for failed matches too: a path that fits only in part must not leave captured text
    // behind.
    EXPECT_EQ(param, c.param);
  }
}

}  // namespace
}  // namespace brindle::test
