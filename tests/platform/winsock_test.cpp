#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ws2_32/winsock2.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket it holds.
class OwnedSocket {
 public:
  explicit OwnedSocket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~OwnedSocket() { Reset(); }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  OwnedSocket(OwnedSocket&& other) noexcept : s_(other.Release()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      Reset();
      s_ = other.Release();
    }
    return *this;
  }
  SOCKET get() const { return s_; }
  SOCKET Release() {
    SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }
  void Reset() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_;
};

sockaddr_in Loopback(USHORT port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void SetTimeout(SOCKET s, int option, DWORD ms) {
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof(ms)), 0);
}

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  // A TCP listener on 127.0.0.1 with an ephemeral port.
  OwnedSocket Listen(USHORT* port, USHORT wanted = 0) {
    OwnedSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    EXPECT_NE(listener.get(), INVALID_SOCKET);
    sockaddr_in address = Loopback(wanted);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
      return OwnedSocket();
    }
    int length = sizeof(address);
    EXPECT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    *port = ntohs(address.sin_port);
    return listener;
  }

  OwnedSocket Connect(USHORT port) {
    OwnedSocket client(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << WSAGetLastError();
    return client;
  }

  // A connected pair: the client side and the accepted side.
  void Pair(OwnedSocket* client, OwnedSocket* server) {
    USHORT port = 0;
    OwnedSocket listener = Listen(&port);
    *client = Connect(port);
    *server = OwnedSocket(accept(listener.get(), nullptr, nullptr));
    ASSERT_NE(server->get(), INVALID_SOCKET);
  }

  // A bound UDP socket on 127.0.0.1.
  OwnedSocket Udp(USHORT* port) {
    OwnedSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int length = sizeof(address);
    EXPECT_EQ(getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    *port = ntohs(address.sin_port);
    return s;
  }
};

TEST(WinsockStartupTest, StartupChecksAndCounts) {
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 0), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST_F(WinsockTest, ArgumentChecksGiveDocumentedCodes) {
  OwnedSocket unbound(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  int length = sizeof(address);
  ULONG value = 0;
  auto failed = [](SOCKET s) { return s == INVALID_SOCKET ? SOCKET_ERROR : (closesocket(s), 0); };
  struct Case {
    const char* name;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"unknown socket recv", [&] { return recv(0x12345, nullptr, 0, 0); }, WSAENOTSOCK},
      {"unknown socket close", [&] { return closesocket(0x12345); }, WSAENOTSOCK},
      {"bad family", [&] { return failed(socket(99, SOCK_STREAM, 0)); }, WSAEAFNOSUPPORT},
      {"bad type", [&] { return failed(socket(AF_INET, 7, 0)); }, WSAESOCKTNOSUPPORT},
      {"wrong protocol", [&] { return failed(socket(AF_INET, SOCK_STREAM, IPPROTO_UDP)); }, WSAEPROTONOSUPPORT},
      {"name of unbound", [&] { return getsockname(unbound.get(), reinterpret_cast<sockaddr*>(&address), &length); },
       WSAEINVAL},
      {"listen unbound", [&] { return listen(unbound.get(), 1); }, WSAEINVAL},
      {"peer of unconnected",
       [&] { return getpeername(unbound.get(), reinterpret_cast<sockaddr*>(&address), &length); }, WSAENOTCONN},
      {"short address", [&] { return bind(unbound.get(), reinterpret_cast<sockaddr*>(&address), 4); }, WSAEFAULT},
      {"unknown option",
       [&] { return setsockopt(unbound.get(), SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&value), 4); },
       WSAENOPROTOOPT},
      {"short option",
       [&] { return setsockopt(unbound.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&value), 2); },
       WSAEFAULT},
      {"unknown ioctl", [&] { return ioctlsocket(unbound.get(), 0x1234, &value); }, WSAEINVAL},
      {"unknown flags", [&] { return send(unbound.get(), "x", 1, 0x4000); }, WSAEOPNOTSUPP},
      {"negative length", [&] { return recv(unbound.get(), nullptr, -1, 0); }, WSAEFAULT},
      {"bad shutdown", [&] { return shutdown(unbound.get(), 7); }, WSAEINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
}

TEST_F(WinsockTest, ClosedSocketValueIsNotReused) {
  const SOCKET first = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(closesocket(first), 0);
  OwnedSocket second(socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_NE(second.get(), first);
  EXPECT_EQ(closesocket(first), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, StreamRoundTripAndAddresses) {
  USHORT port = 0;
  OwnedSocket listener = Listen(&port);
  ASSERT_NE(port, 0);
  OwnedSocket client = Connect(port);
  sockaddr_in peer{};
  int length = sizeof(peer);
  OwnedSocket server(accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length));
  ASSERT_NE(server.get(), INVALID_SOCKET);
  EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
  EXPECT_EQ(peer.sin_family, AF_INET);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

  sockaddr_in clientName{};
  int clientLength = sizeof(clientName);
  ASSERT_EQ(getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientName), &clientLength), 0);
  EXPECT_EQ(clientName.sin_port, peer.sin_port);
  sockaddr_in serverPeer{};
  int serverPeerLength = sizeof(serverPeer);
  ASSERT_EQ(getpeername(client.get(), reinterpret_cast<sockaddr*>(&serverPeer), &serverPeerLength), 0);
  EXPECT_EQ(ntohs(serverPeer.sin_port), port);

  ASSERT_EQ(send(client.get(), "hello", 5, 0), 5);
  char buffer[16] = {};
  ASSERT_EQ(recv(server.get(), buffer, 2, MSG_PEEK), 2);
  ASSERT_EQ(recv(server.get(), buffer, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_EQ(shutdown(client.get(), SD_SEND), 0);
  EXPECT_EQ(recv(server.get(), buffer, sizeof(buffer), 0), 0);  // orderly close
  EXPECT_EQ(send(client.get(), "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);

  int tooShort = 4;
  EXPECT_EQ(getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientName), &tooShort), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockTest, SecondListenerOnPortFailsButRestartAfterTimeWaitWorks) {
  USHORT port = 0;
  OwnedSocket listener = Listen(&port);
  ASSERT_NE(listener.get(), INVALID_SOCKET);
  {
    OwnedSocket second(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(port);
    const bool bound = bind(second.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const bool listening = bound && listen(second.get(), 1) == 0;
    EXPECT_FALSE(listening);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    OwnedSocket wildcard(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in any = Loopback(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool wildcardListening = bind(wildcard.get(), reinterpret_cast<sockaddr*>(&any), sizeof(any)) == 0 &&
                                   listen(wildcard.get(), 1) == 0;
    EXPECT_FALSE(wildcardListening);
  }
  // The server side closes first, so its end of the connection stays in TIME_WAIT.
  OwnedSocket client = Connect(port);
  OwnedSocket server(accept(listener.get(), nullptr, nullptr));
  ASSERT_NE(server.get(), INVALID_SOCKET);
  server.Reset();
  char byte = 0;
  EXPECT_EQ(recv(client.get(), &byte, 1, 0), 0);
  client.Reset();
  listener.Reset();
  USHORT again = 0;
  OwnedSocket restarted = Listen(&again, port);
  EXPECT_NE(restarted.get(), INVALID_SOCKET) << WSAGetLastError();
  EXPECT_EQ(again, port);
}

TEST_F(WinsockTest, SendToClosedPeerFailsWithoutSignal) {
  OwnedSocket client, server;
  Pair(&client, &server);
  server.Reset();
  std::string block(65536, 'x');
  int result = 0;
  for (int i = 0; i < 200 && result != SOCKET_ERROR; ++i) {
    result = send(client.get(), block.data(), static_cast<int>(block.size()), 0);
    if (result != SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(result, SOCKET_ERROR);
  EXPECT_TRUE(WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNABORTED) << WSAGetLastError();
}

TEST_F(WinsockTest, ReceiveTimeoutIsWsaeTimedOut) {
  OwnedSocket client, server;
  Pair(&client, &server);
  SetTimeout(server.get(), SO_RCVTIMEO, 100);
  DWORD readBack = 0;
  int length = sizeof(readBack);
  ASSERT_EQ(getsockopt(server.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&readBack), &length), 0);
  EXPECT_EQ(readBack, 100u);
  const auto start = Clock::now();
  char byte = 0;
  EXPECT_EQ(recv(server.get(), &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(90));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(WinsockTest, CloseFromAnotherThreadEndsBlockedAccept) {
  USHORT port = 0;
  OwnedSocket listener = Listen(&port);
  SetTimeout(listener.get(), SO_RCVTIMEO, 10000);  // a safety net: the close must end it well before
  std::atomic<int> error{0};
  std::thread acceptor([&] {
    SOCKET s = accept(listener.get(), nullptr, nullptr);
    error = s == INVALID_SOCKET ? WSAGetLastError() : 0;
    if (s != INVALID_SOCKET) closesocket(s);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  ASSERT_EQ(closesocket(listener.Release()), 0);
  acceptor.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(error.load(), WSAEINTR);
}

TEST_F(WinsockTest, CloseAndShutdownEndBlockedReceives) {
  for (const bool useClose : {true, false}) {
    SCOPED_TRACE(useClose ? "closesocket" : "shutdown");
    OwnedSocket client, server;
    Pair(&client, &server);
    SetTimeout(server.get(), SO_RCVTIMEO, 10000);
    std::atomic<int> result{1};
    std::atomic<int> error{0};
    const SOCKET s = server.get();
    std::thread reader([&] {
      char byte = 0;
      result = recv(s, &byte, 1, 0);
      error = WSAGetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    if (useClose) {
      ASSERT_EQ(closesocket(server.Release()), 0);
    } else {
      ASSERT_EQ(shutdown(s, SD_BOTH), 0);
    }
    reader.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    if (useClose) {
      EXPECT_EQ(result.load(), SOCKET_ERROR);
      EXPECT_EQ(error.load(), WSAEINTR);
    } else {
      EXPECT_EQ(result.load(), 0);
    }
  }
}

TEST_F(WinsockTest, ShutdownEndsBlockedSend) {
  OwnedSocket client, server;
  Pair(&client, &server);
  int small = 4096;
  ASSERT_EQ(setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof(small)), 0);
  SetTimeout(client.get(), SO_SNDTIMEO, 10000);
  std::atomic<bool> done{false};
  std::atomic<int> error{0};
  const SOCKET s = client.get();
  std::thread writer([&] {
    std::string block(1 << 20, 'x');
    for (;;) {  // the peer never reads, so a send blocks once the buffers are full
      if (send(s, block.data(), static_cast<int>(block.size()), 0) == SOCKET_ERROR) {
        error = WSAGetLastError();
        break;
      }
    }
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());
  const auto start = Clock::now();
  ASSERT_EQ(shutdown(s, SD_BOTH), 0);
  writer.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(error.load(), WSAESHUTDOWN);
}

TEST_F(WinsockTest, NonBlockingConnectAcceptAndPoll) {
  USHORT port = 0;
  OwnedSocket listener = Listen(&port);
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(listener.get(), FIONBIO, &on), 0);
  EXPECT_EQ(accept(listener.get(), nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  OwnedSocket client(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(ioctlsocket(client.get(), FIONBIO, &on), 0);
  sockaddr_in address = Loopback(port);
  const int connected = connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  if (connected == SOCKET_ERROR) {
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  WSAPOLLFD items[2] = {{client.get(), POLLWRNORM, 0}, {listener.get(), POLLRDNORM, 0}};
  ASSERT_EQ(WSAPoll(items, 2, 5000), 2);
  EXPECT_EQ(items[0].revents, POLLWRNORM);
  EXPECT_EQ(items[1].revents, POLLRDNORM);
  OwnedSocket server(accept(listener.get(), nullptr, nullptr));
  ASSERT_NE(server.get(), INVALID_SOCKET);
  char byte = 0;
  EXPECT_EQ(recv(server.get(), &byte, 1, 0), SOCKET_ERROR);  // inherited non-blocking mode
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  WSAPOLLFD idle[2] = {{server.get(), POLLRDNORM, 0}, {INVALID_SOCKET, POLLRDNORM, 0}};
  EXPECT_EQ(WSAPoll(idle, 2, 50), 0);
  WSAPOLLFD unknown = {0x12345, POLLRDNORM, 0};
  EXPECT_EQ(WSAPoll(&unknown, 1, 1000), 1);
  EXPECT_EQ(unknown.revents, POLLNVAL);
  WSAPOLLFD badEvents = {server.get(), 0x4000, 0};
  EXPECT_EQ(WSAPoll(&badEvents, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTest, ConnectToClosedPortIsRefused) {
  USHORT port = 0;
  OwnedSocket listener = Listen(&port);
  listener.Reset();
  OwnedSocket client(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = Loopback(port);
  EXPECT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST_F(WinsockTest, DatagramsKeepBoundariesAndReportTruncation) {
  USHORT portA = 0, portB = 0;
  OwnedSocket a = Udp(&portA);
  OwnedSocket b = Udp(&portB);
  sockaddr_in toB = Loopback(portB);
  ASSERT_EQ(sendto(a.get(), "first", 5, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB)), 5);
  ASSERT_EQ(sendto(a.get(), "second datagram", 15, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB)), 15);

  WSAPOLLFD item = {b.get(), POLLRDNORM, 0};
  ASSERT_EQ(WSAPoll(&item, 1, 5000), 1);
  ULONG pending = 0;
  ASSERT_EQ(ioctlsocket(b.get(), FIONREAD, &pending), 0);
  EXPECT_GE(pending, 5u);

  char buffer[64] = {};
  sockaddr_in from{};
  int fromLength = sizeof(from);
  ASSERT_EQ(recvfrom(b.get(), buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 5);
  EXPECT_EQ(std::string(buffer, 5), "first");
  EXPECT_EQ(ntohs(from.sin_port), portA);
  EXPECT_EQ(fromLength, static_cast<int>(sizeof(sockaddr_in)));
  std::memset(buffer, 0, sizeof(buffer));
  EXPECT_EQ(recvfrom(b.get(), buffer, 6, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buffer, 6), "second");

  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(b.get(), FIONBIO, &on), 0);
  EXPECT_EQ(recvfrom(b.get(), buffer, sizeof(buffer), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  OwnedSocket unbound(socket(AF_INET, SOCK_DGRAM, 0));
  EXPECT_EQ(recvfrom(unbound.get(), buffer, sizeof(buffer), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // A first sendto binds implicitly.
  ASSERT_EQ(sendto(unbound.get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB)), 1);
  sockaddr_in name{};
  int nameLength = sizeof(name);
  EXPECT_EQ(getsockname(unbound.get(), reinterpret_cast<sockaddr*>(&name), &nameLength), 0);
  EXPECT_NE(name.sin_port, 0);

  // UDP ports are not shared.
  OwnedSocket clash(socket(AF_INET, SOCK_DGRAM, 0));
  EXPECT_EQ(bind(clash.get(), reinterpret_cast<sockaddr*>(&toB), sizeof(toB)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
}

TEST_F(WinsockTest, CloseEndsBlockedDatagramReceive) {
  USHORT port = 0;
  OwnedSocket s = Udp(&port);
  SetTimeout(s.get(), SO_RCVTIMEO, 10000);
  std::atomic<int> error{0};
  const SOCKET value = s.get();
  std::thread reader([&] {
    char buffer[16];
    if (recvfrom(value, buffer, sizeof(buffer), 0, nullptr, nullptr) == SOCKET_ERROR) error = WSAGetLastError();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  ASSERT_EQ(closesocket(s.Release()), 0);
  reader.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(error.load(), WSAEINTR);
}

TEST_F(WinsockTest, IPv6LoopbackIsV6Only) {
  OwnedSocket s(socket(AF_INET6, SOCK_STREAM, 0));
  ASSERT_NE(s.get(), INVALID_SOCKET);
  DWORD v6only = 0;
  int length = sizeof(v6only);
  ASSERT_EQ(getsockopt(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<char*>(&v6only), &length), 0);
  EXPECT_EQ(v6only, 1u);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr.s6_addr[15] = 1;
  if (bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ASSERT_EQ(listen(s.get(), 1), 0);
  length = sizeof(address);
  ASSERT_EQ(getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in6)));
  EXPECT_EQ(address.sin6_family, AF_INET6);
  OwnedSocket client(socket(AF_INET6, SOCK_STREAM, 0));
  ASSERT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  OwnedSocket server(accept(s.get(), nullptr, nullptr));
  EXPECT_NE(server.get(), INVALID_SOCKET);
}

TEST_F(WinsockTest, AddressTextAndNumericLookup) {
  struct Case {
    int family;
    const char* text;
    int result;
    const char* formatted;
  };
  const Case cases[] = {
      {AF_INET, "127.0.0.1", 1, "127.0.0.1"},
      {AF_INET, "100.64.1.2", 1, "100.64.1.2"},
      {AF_INET, "256.1.1.1", 0, nullptr},
      {AF_INET, "1.2.3", 0, nullptr},
      {AF_INET, "", 0, nullptr},
      {AF_INET6, "::1", 1, "::1"},
      {AF_INET6, "fd7a:115c:a1e0::1", 1, "fd7a:115c:a1e0::1"},
      {AF_INET6, "1.2.3.4", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UCHAR bytes[16] = {};
    EXPECT_EQ(inet_pton(c.family, c.text, bytes), c.result);
    if (c.formatted != nullptr) {
      char text[INET6_ADDRSTRLEN] = {};
      ASSERT_NE(inet_ntop(c.family, bytes, text, sizeof(text)), nullptr);
      EXPECT_STREQ(text, c.formatted);
    }
  }
  UCHAR bytes[4] = {127, 0, 0, 1};
  char tiny[4];
  EXPECT_EQ(inet_pton(99, "1.2.3.4", bytes), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(inet_ntop(AF_INET, bytes, tiny, sizeof(tiny)), nullptr);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(ERROR_INVALID_PARAMETER));

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* result = nullptr;
  ASSERT_EQ(getaddrinfo("127.0.0.1", "17581", &hints, &result), 0);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->ai_family, AF_INET);
  EXPECT_EQ(result->ai_socktype, SOCK_STREAM);
  EXPECT_EQ(result->ai_addrlen, sizeof(sockaddr_in));
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  EXPECT_EQ(ntohs(in->sin_port), 17581);
  EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);

  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  ASSERT_EQ(getnameinfo(result->ai_addr, static_cast<int>(result->ai_addrlen), host, sizeof(host), service,
                        sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV),
            0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(service, "17581");
  char small[4];
  EXPECT_NE(getnameinfo(result->ai_addr, static_cast<int>(result->ai_addrlen), small, sizeof(small), nullptr, 0,
                        NI_NUMERICHOST),
            0);
  freeaddrinfo(result);

  result = nullptr;
  EXPECT_EQ(getaddrinfo("localhost", "80", &hints, &result), EAI_NONAME);  // names are not resolved here
  EXPECT_EQ(result, nullptr);
  hints.ai_family = AF_INET6;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", &hints, &result), EAI_NONAME);
  hints.ai_family = 99;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", &hints, &result), EAI_FAMILY);
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = 0x40000000;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", &hints, &result), EAI_BADFLAGS);
}

}  // namespace
