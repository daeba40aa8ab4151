/*
 * Checks the helpers that turn a JSON value, an error text or nothing at all into an HTTP reply.
 * Each test fills an HttpResponse in memory, with no server behind it, and compares status, body
 * and headers with exact text.
 */
#include <gtest/gtest.h>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "host/http/http_json_reply.h"

namespace brindle {
namespace {

// Compares names with their case and returns the first match; the marker tells a missing header
// from one that is present but empty.
std::string HeaderOf(const HttpResponse& response, const std::string& name) {
  for (const auto& header : response.headers) {
    if (header.first == name) return header.second;
  }
  return "<absent>";
}

TEST(HttpJsonReplyTest, SendJsonReplacesBodyAndKeepsHeaders) {
  HttpResponse response;
  SetResponseHeader(response, "Set-Cookie", "br_direct=1");
  response.contentLength = 99;
  // A provider left from an earlier body has to be dropped by SendJson, so that the JSON text is
  // the only source of the body.
  response.contentProvider = [](const HttpBodySink&) { return true; };
  JsonValue value = MakeJsonObject();
  SetJsonStringMember(value, "name", "a\"b");
  SetJsonIntMember(value, "n", 3);
  SendJson(response, value, 201);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "{\"name\":\"a\\\"b\",\"n\":3}");
  EXPECT_EQ(HeaderOf(response, "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(response, "Set-Cookie"), "br_direct=1");
  EXPECT_FALSE(response.contentProvider);
  // A default JsonValue is written as an empty object. Using the same response again also shows
  // that Content-Type is replaced, not added twice.
  SendJson(response, JsonValue(), 200);
  EXPECT_EQ(response.body, "{}");
  int contentTypes = 0;
  for (const auto& header : response.headers) contentTypes += header.first == "Content-Type";
  EXPECT_EQ(contentTypes, 1);
}

TEST(HttpJsonReplyTest, ErrorsAndEmptyReplies) {
  struct Case {
    const char* message;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"Request body too large", 413, "{\"error\":\"Request body too large\"}"},
      {"line\nbreak \x01", 400, "{\"error\":\"line\\nbreak \\u0001\"}"},
      {"", 500, "{\"error\":\"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    HttpResponse response;
    SendJsonError(response, c.message, c.status);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    JsonValue parsed = ParseJsonString(response.body);
    // Reading the body back shows that escaping loses nothing: byte 1 leaves as a six-character
    // escape and returns as one byte.
    EXPECT_EQ(ReadJsonStringMember(parsed, "error", "<none>"), c.message);
  }
  HttpResponse response;
  // A status left from before shows that SendEmptyJson sets 200 itself.
  response.status = 404;
  SendEmptyJson(response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{}");
  EXPECT_EQ(HeaderOf(response, "Content-Type"), "application/json");
}

}  // namespace
}  // namespace brindle
