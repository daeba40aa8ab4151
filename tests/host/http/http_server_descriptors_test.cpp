// The accept loop waits out a shortage of descriptors instead of ending. In a program of its own:
// it lowers this process's descriptor limit for a while.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/http/http_server.h"
#include "platform/windows.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

bool SetDescriptorLimit(std::size_t soft) {
  const std::string output = CommandOutput("prlimit --pid " + std::to_string(GetCurrentProcessId()) +
                                           " --nofile=" + std::to_string(soft) + ":");
  return output.empty();
}

TEST(HttpServerDescriptorsTest, AcceptWaitsOutDescriptorShortage) {
  if (CommandOutput("prlimit --version").find("prlimit") == std::string::npos) GTEST_SKIP() << "no prlimit";
  RunningServer server([](HttpServer& s) {
    AddGetRoute(s, "/hello", [](HttpRequest&, HttpResponse& response) {
      SetResponseBody(response, "hello", "text/plain");
    });
  });
  // One request first, so that everything a connection does has run once before descriptors run
  // out (the sanitizers need descriptors of their own to check a type for the first time).
  {
    RawClient warmUp(server.port());
    ASSERT_TRUE(warmUp.Send("GET /hello HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(ParseResponses(warmUp.ReadResponse()).size(), 1u);
  }
  // The client sockets exist before the shortage, so connecting them needs no descriptor; only
  // the server's accepts run out, and no connection thread starts while they do.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<RawClient>(0, 5000));
  // Raising the limit again needs descriptors of its own, so a detached shell does it later.
  ASSERT_TRUE(CommandOutput("(sleep 1; prlimit --pid " + std::to_string(GetCurrentProcessId()) +
                            " --nofile=20000:) >/dev/null 2>&1 &")
                  .empty());
  // The limit bounds descriptor numbers: with 0 no new descriptor can be made at all.
  ASSERT_TRUE(SetDescriptorLimit(0));
  for (auto& client : clients) ASSERT_TRUE(client->Connect(server.port()));
  Sleep(1500);  // the accept loop meets EMFILE, keeps retrying, and takes them once the limit rises
  for (auto& client : clients) {
    SCOPED_TRACE(&client - &clients[0]);
    ASSERT_TRUE(client->Send("GET /hello HTTP/1.1\r\n\r\n"));
    const auto replies = ParseResponses(client->ReadResponse());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "hello");
  }
}

}  // namespace
}  // namespace brindle::test
