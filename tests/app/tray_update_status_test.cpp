/*
 * Checks how the tray fetches the update state from its host over HTTP and how it words that state
 * in the menu. A stub server answers on its own thread. For each case the test swaps the canned
 * reply under a mutex and then calls FetchTrayUpdateStatus, which finds the stub through an
 * environment variable. The label test needs no server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/process_stop.h"
#include "app/tray/tray_window.h"
#include "app/tray/tray_workers.h"

namespace brindle {
namespace {

// The port the tray reads its host on, set before the first read of it in this process.
constexpr int kStubPort = 17693;
// Initialized before main, and so before any test can make the tray code read the variable. The
// text must stay equal to kStubPort.
const bool kPortSet = [] { return setenv("BRINDLE_PANEL_PORT", "17693", 1) == 0; }();

// A loopback HTTP stub that answers every request with one canned reply and keeps the last
// request's text.
class StatusStub {
 public:
  // A failed bind is kept in bound_ for the test to assert. The thread starts either way: accept
  // on a socket that does not listen fails at once and Serve returns.
  StatusStub() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kStubPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 8) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~StatusStub() {
    stopping_ = true;
    // Wakes a Serve that is blocked in accept, which close alone need not do, and the join below
    // would then hang.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  bool bound() const { return bound_; }
  void SetReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  std::string lastRequest() {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // `extra` holds whole header lines, each with its own line end. The blank line after it starts
  // the body.
  static std::string Reply(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
  }

 private:
  void Serve() {
    while (!stopping_) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      // A request may arrive in pieces, so it reads on until the blank line that ends the headers,
      // or until the peer closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t read = recv(connection, buffer, sizeof buffer, 0);
        if (read <= 0) break;
        request.append(buffer, static_cast<std::size_t>(read));
      }
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        request_ = request;
        reply = reply_;
      }
      // The client may hang up early, for example on an oversized reply. Without MSG_NOSIGNAL the
      // resulting SIGPIPE would end the test program.
      send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(connection);
    }
  }

  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string reply_;
  std::string request_;
  std::thread thread_;
};

TEST(TrayUpdateStatusTest, OnlyA200WithAnUpdateObjectReplacesTheStatus) {
  ASSERT_TRUE(kPortSet);
  StatusStub stub;
  ASSERT_TRUE(stub.bound());
  // 0x40001 is 262,145, one above 256 KiB. Blanks after a JSON value are valid, so only the size
  // can make this reply fail.
  const std::string big(0x40001, ' ');
  const struct {
    const char* name;
    std::string reply;
    bool ok;
    const char* state;
    const char* available;
  } cases[] = {
      {"200", StatusStub::Reply(200, R"({"update":{"state":"downloading","available":"2.0"}})"), true, "downloading",
       "2.0"},
      {"200 without fields", StatusStub::Reply(200, R"({"update":{}})"), true, "idle", ""},
      {"404", StatusStub::Reply(404, R"({"update":{"state":"installing"}})"), false, "", ""},
      {"302 not followed", StatusStub::Reply(302, "", "Location: http://127.0.0.1:17693/other\r\n"), false, "", ""},
      {"no update object", StatusStub::Reply(200, R"({"update":"idle"})"), false, "", ""},
      {"256 KiB and one byte", StatusStub::Reply(200, R"({"update":{}})" + big), false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stub.SetReply(c.reply);
    // The marker values show that a failed fetch leaves both fields alone. A successful one
    // overwrites both, even with an empty object: "idle" and no version.
    TrayUpdateStatus status{"before", "before"};
    EXPECT_EQ(FetchTrayUpdateStatus(status), c.ok);
    EXPECT_EQ(status.state, c.ok ? c.state : "before");
    EXPECT_EQ(status.available, c.ok ? c.available : "before");
  }
  const std::string request = stub.lastRequest();
  EXPECT_EQ(request.rfind("GET /api/status HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Origin: http://127.0.0.1:17693\r\n"), std::string::npos) << request;
}

// The version appears only in the label for "available"; the "downloading" row carries 2.0 and
// does not show it. An idle state gives an empty label.
TEST(TrayUpdateStatusTest, MenuLabelFollowsTheState) {
  const struct {
    const char* state;
    const char* available;
    std::u16string label;
  } cases[] = {
      {"downloading", "2.0", u"Downloading update\u2026"},
      {"verifying", "", u"Verifying update\u2026"},
      {"installing", "", u"Installing update\u2026"},
      {"available", "2.1.0", u"Update Available (v2.1.0)\u2026"},
      {"idle", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(TrayUpdateMenuLabel("en", {c.state, c.available}), c.label);
  }
}

}  // namespace
}  // namespace brindle
