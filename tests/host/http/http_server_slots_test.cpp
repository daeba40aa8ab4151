// The 64 connection slots of a server: who gets one, and who gives one up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/http/request_gates.h"
#include "platform/ws2_32/ws2tcpip.h"
#include "tests/host/http/http_test_client.h"

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

void HelloRoute(HttpServer& server) {
  AddGetRoute(server, "/hello", [](HttpRequest&, HttpResponse& response) {
    SetResponseBody(response, "hello", "text/plain");
  });
}

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// A client whose first request was answered: it now idles on keep-alive.
std::unique_ptr<RawClient> ServedClient(int port) {
  auto client = std::make_unique<RawClient>(port);
  if (!client->connected() || !client->Send(Get("/hello"))) return nullptr;
  if (ParseResponses(client->ReadResponse()).size() != 1) return nullptr;
  return client;
}

// The server closed the connection without sending a byte.
void ExpectClosedWithoutAByte(RawClient& client) {
  bool closed = false;
  EXPECT_EQ(client.ReadAll(&closed), "");
  EXPECT_TRUE(closed);
}

// A request on a fresh connection, retried while a freed slot is still being released.
std::string ExchangeWhenFree(int port) {
  std::string served;
  for (int attempt = 0; attempt < 50 && served.empty(); ++attempt) {
    served = Exchange(port, Get("/hello"));
    if (served.empty()) std::this_thread::sleep_for(20ms);
  }
  return served;
}

// Busy connections (here: heads still arriving) keep their slots: the 65th is closed at once.
TEST(HttpServerSlotsTest, SixtyFifthIsClosedWithoutAByteWhileAllAreBusy) {
  RunningServer server(HelloRoute);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->Send("GET /hello HTTP/1.1\r\n"));
  }
  RawClient extra(server.port(), 3000);
  ASSERT_TRUE(extra.connected());
  extra.Send(Get("/hello"));
  ExpectClosedWithoutAByte(extra);
  // The 64 were admitted: each finishes its head and is answered.
  for (auto& client : clients) {
    ASSERT_TRUE(client->Send("Host: x\r\n\r\n"));
    ASSERT_EQ(ParseResponses(client->ReadResponse()).size(), 1u);
  }
  // One slot frees when a connection ends.
  clients.pop_back();
  EXPECT_EQ(ParseResponses(ExchangeWhenFree(server.port())).size(), 1u);
}

// With every slot taken, a new client is served in place of the connection that has idled
// longest on keep-alive; the other idle ones keep theirs.
TEST(HttpServerSlotsTest, SixtyFifthTakesTheSlotOfTheLongestIdle) {
  RunningServer server(HelloRoute);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(ServedClient(server.port()));
    ASSERT_NE(clients.back(), nullptr) << i;
    if (i == 0) std::this_thread::sleep_for(5ms);  // the first has waited longest, beyond a tick
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto newcomer = ServedClient(server.port());
    ASSERT_NE(newcomer, nullptr);
    ExpectClosedWithoutAByte(*clients[round]);
    clients.push_back(std::move(newcomer));
    std::this_thread::sleep_for(5ms);
  }
  // The evicted ones are gone; the rest still hold their connections.
  for (std::size_t i = 2; i < clients.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(clients[i]->Send(Get("/hello")));
    EXPECT_EQ(ParseResponses(clients[i]->ReadResponse()).size(), 1u);
  }
}

// A client that opens a connection and leaves at once (as a load tester's reachability probe
// does) holds its slot only until the server sees it gone: a newcomer that arrives before that
// connection's thread has ended takes that slot, not one of a client idling on keep-alive.
TEST(HttpServerSlotsTest, NewcomerTakesTheSlotOfAClientThatLeft) {
  RunningServer server(HelloRoute);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 63; ++i) {
    clients.push_back(ServedClient(server.port()));
    ASSERT_NE(clients.back(), nullptr) << i;
  }
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    { RawClient probe(server.port()); }
    auto newcomer = ServedClient(server.port());
    ASSERT_NE(newcomer, nullptr);
    // It leaves for good before the next round: the server closes once its thread is done.
    newcomer->HalfClose();
    bool closed = false;
    newcomer->ReadAll(&closed);
    ASSERT_TRUE(closed);
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(clients[i]->Send(Get("/hello")));
    EXPECT_EQ(ParseResponses(clients[i]->ReadResponse()).size(), 1u);
  }
}

// Binds the client to a loopback address of its own before it connects.
std::unique_ptr<RawClient> ClientFrom(const char* address, int port) {
  auto client = std::make_unique<RawClient>(0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, address, &local.sin_addr);
  if (bind(client->socket(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return nullptr;
  if (!client->Connect(port)) return nullptr;
  return client;
}

// The Direct Network server lets one address hold 8 connections. Busy ones keep their slots: the
// 9th is closed at once while another address is still served. Idle ones give way: a browser's
// extra connection takes the slot of its own longest-idle one.
TEST(HttpServerSlotsTest, DirectServerHoldsEightConnectionsPerAddress) {
  std::mutex hostMutex;
  DirectNetworkSettings settings{true, 7444, "0123456789abcdef0123456789abcdef"};
  AuthAttempts attempts;
  RunningServer server([&](HttpServer& direct) {
    HelloRoute(direct);
    InstallDirectNetworkGate(direct, DirectGateContext{&hostMutex, &settings, &attempts, {}});
  });
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(ClientFrom("127.0.0.1", server.port()));
    ASSERT_NE(clients.back(), nullptr);
    ASSERT_TRUE(clients.back()->Send("GET /hello HTTP/1.1\r\n"));  // its head still arriving
  }
  auto ninth = ClientFrom("127.0.0.1", server.port());
  ASSERT_NE(ninth, nullptr);
  ninth->Send(Get("/hello"));
  ExpectClosedWithoutAByte(*ninth);

  auto other = ClientFrom("127.0.0.2", server.port());
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->Send(Get("/hello")));
  EXPECT_EQ(ParseResponses(other->ReadResponse()).size(), 1u);

  // Now all 8 are answered and idle, the first longest.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    ASSERT_TRUE(clients[i]->Send("Host: x\r\n\r\n"));
    ASSERT_EQ(ParseResponses(clients[i]->ReadResponse()).size(), 1u) << i;
    if (i == 0) std::this_thread::sleep_for(5ms);  // beyond a tick
  }
  auto extra = ClientFrom("127.0.0.1", server.port());
  ASSERT_NE(extra, nullptr);
  ASSERT_TRUE(extra->Send(Get("/hello")));
  EXPECT_EQ(ParseResponses(extra->ReadResponse()).size(), 1u);
  ExpectClosedWithoutAByte(*clients[0]);
  for (std::size_t i = 1; i < clients.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(clients[i]->Send(Get("/hello")));
    EXPECT_EQ(ParseResponses(clients[i]->ReadResponse()).size(), 1u);
  }
}

}  // namespace
}  // namespace brindle::test
