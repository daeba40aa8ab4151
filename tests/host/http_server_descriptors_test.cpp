// The accept loop waits out a shortage of descriptors instead of ending. In a program of its own:
// it lowers this process's descriptor limit for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/http_server.h"
#include "platform/windows.h"
#include "tests/host/http_test_client.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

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
  const std::size_t original = 20000;
  ASSERT_TRUE(SetDescriptorLimit(OpenDescriptors() + 12));
  // Each connection costs the process two descriptors (client and accepted side); the accepts run
  // out first or together with the clients, and the rest wait in the listen backlog.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 24; ++i) {
    auto client = std::make_unique<RawClient>(server.port(), 5000);
    if (!client->connected()) break;
    clients.push_back(std::move(client));
  }
  Sleep(200);  // the accept loop meets EMFILE and keeps retrying
  clients.pop_back();  // room for the limit to be raised again
  clients.pop_back();
  ASSERT_TRUE(SetDescriptorLimit(original));
  ASSERT_GE(clients.size(), 4u);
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
