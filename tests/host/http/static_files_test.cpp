#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/http/http_file_reply.h"
#include "host/http/http_server.h"
#include "host/http/static_files.h"
#include "network/bulk_pacer.h"
#include "platform/base/path_mapping.h"
#include "platform/ws2_32/send_fault_seam.h"
#include "tests/host/http/http_test_client.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brindle::platform::WindowsPathFromLinux;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web_ = temp_.path() / "Web";
    WriteFile(web_ / "index.html", "<html><script></script></html>");
    WriteFile(web_ / "sub" / "a.js", "js");
    WriteFile(web_ / "app.JS", "JS");
    WriteFile(web_ / ".htaccess", "deny");
    WriteFile(web_ / "style.css", "css");
    WriteFile(web_ / "icon.png", "png");
    WriteFile(web_ / "logo.svg", "svg");
    WriteFile(web_ / "photo.webp", "webp");
    WriteFile(web_ / "notes.txt", "txt");
    WriteFile(web_ / "\xE2\x82\xAC.html", "euro");
    WriteFile(web_ / "archive.tar.gz", "gz");
    fs::create_directories(web_ / "folder");
    WriteFile(temp_.path() / "secret.txt", "secret");
    WriteFile(temp_.path() / "outside" / "inner.txt", "inner");
    fs::create_symlink(temp_.path() / "secret.txt", web_ / "out.html");
    fs::create_directory_symlink(temp_.path() / "outside", web_ / "outdir");
    fs::create_symlink(web_ / "sub" / "a.js", web_ / "alias.html");
    fs::create_symlink(web_ / "missing-target", web_ / "dangling.html");
    // A sibling whose name begins with the root's name must not count as inside it.
    WriteFile(temp_.path() / "WebX" / "x.html", "sibling");
    fs::create_symlink(temp_.path() / "WebX" / "x.html", web_ / "sibling.html");
    // Nor a sibling that differs only in case: on this file system it is another folder.
    WriteFile(temp_.path() / "web" / "y.html", "cased sibling");
    fs::create_symlink(temp_.path() / "web" / "y.html", web_ / "cased.html");
    server_ = std::make_unique<RunningServer>([this](HttpServer& s) { s.SetWebRoot(WindowsPathFromLinux(web_.string())); });
  }

  ScopedTempDir temp_;
  fs::path web_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(StaticFilesTest, RequestPathsGiveFilesTypesOrNotFound) {
  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/", 200, "text/html", "<html><script></script></html>"},
      {"/index.html", 200, "text/html", "<html><script></script></html>"},
      {"/sub/a.js", 200, "text/javascript", "js"},
      {"/app.JS", 200, "text/javascript", "JS"},
      {"/.htaccess", 200, "application/octet-stream", "deny"},
      {"/style.css", 200, "text/css", "css"},
      {"/icon.png", 200, "image/png", "png"},
      {"/logo.svg", 200, "image/svg+xml", "svg"},
      {"/photo.webp", 200, "image/webp", "webp"},
      {"/notes.txt", 200, "application/octet-stream", "txt"},
      {"/archive.tar.gz", 200, "application/octet-stream", "gz"},
      {"/%E2%82%AC.html", 200, "text/html", "euro"},
      {"/alias.html", 200, "text/javascript", "js"},  // a link inside the root: the target's type
      {"/sub/", 404, "", ""},
      {"/sub", 404, "", ""},
      {"/folder", 404, "", ""},
      {"//index.html", 404, "", ""},
      {"/index.html/", 404, "", ""},
      {"/missing.html", 404, "", ""},
      {"/..", 404, "", ""},
      {"/a/../index.html", 404, "", ""},
      {"/./index.html", 404, "", ""},
      {"/%2e%2e/secret.txt", 404, "", ""},
      {"/..%2fsecret.txt", 404, "", ""},
      {"/sub/..%2F..%2Fsecret.txt", 404, "", ""},
      {"/..%5csecret.txt", 404, "", ""},
      {"/%5C", 404, "", ""},
      {"/index.html%3A%3A$DATA", 404, "", ""},
      {"/a%3Ab", 404, "", ""},
      {"/index.html.", 404, "", ""},
      {"/index.html%20", 404, "", ""},
      {"/index*", 404, "", ""},
      {"/index%3F", 404, "", ""},
      {"/%22index.html%22", 404, "", ""},
      {"/%3Cx%3E", 404, "", ""},
      {"/a%7Cb", 404, "", ""},
      {"/%C0%AE%C0%AE/secret.txt", 404, "", ""},  // overlong full stops: invalid UTF-8
      {"/%C3%28", 404, "", ""},
      {"/%ED%A0%80.html", 404, "", ""},  // an encoded surrogate
      {"/out.html", 404, "", ""},
      {"/outdir/inner.txt", 404, "", ""},
      {"/sibling.html", 404, "", ""},
      {"/cased.html", 404, "", ""},
      {"/dangling.html", 404, "", ""},
      {"/index.html%00", 400, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto replies =
        ParseResponses(Exchange(server_->port(), "GET " + std::string(c.target) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, c.status);
    EXPECT_EQ(replies[0].Header("Content-Type"), c.type);
    EXPECT_EQ(replies[0].body, c.body);
    if (c.status == 200) {
      EXPECT_EQ(replies[0].Header("Cache-Control"), "no-store");
    }
  }
}

TEST_F(StaticFilesTest, HeadOfAStaticFileHasItsLengthOnly) {
  const auto replies = ParseResponses(Exchange(server_->port(), "HEAD / HTTP/1.1\r\n\r\nGET /sub/a.js HTTP/1.1\r\n\r\n"),
                                      {true, false});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].Header("Content-Length"), "30");
  EXPECT_EQ(replies[1].body, "js");
}

TEST_F(StaticFilesTest, WebRootMustResolve) {
  RunningServer missing([this](HttpServer& s) { s.SetWebRoot(WindowsPathFromLinux((web_ / "nope").string())); });
  EXPECT_TRUE(missing.server().webRoot().empty());
  const auto replies = ParseResponses(Exchange(missing.port(), "GET / HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 404);
  // A root given through a link is stored as its final path.
  fs::create_directory_symlink(web_, temp_.path() / "link-to-web");
  HttpServer linked;
  linked.SetWebRoot(WindowsPathFromLinux((temp_.path() / "link-to-web").string()));
  EXPECT_EQ(linked.webRoot(), server_->server().webRoot());
}

TEST(FileReplyTest, MissingFileLeavesTheResponseUntouched) {
  ScopedTempDir temp;
  WriteFile(temp.path() / "gone.bin", "x");
  const std::u16string path = WindowsPathFromLinux((temp.path() / "gone.bin").string());
  fs::remove(temp.path() / "gone.bin");  // deleted between the check and the open
  HttpResponse response;
  SetResponseBody(response, "before", "text/plain");
  EXPECT_FALSE(SendFileResponse(response, path, "text/html"));
  EXPECT_EQ(response.body, "before");
  EXPECT_FALSE(response.contentProvider);
  EXPECT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].second, "text/plain");
}

TEST(FileReplyTest, StreamsInPiecesAndStopsOnCancelOrShortFile) {
  ScopedTempDir temp;
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(temp.path() / "data.bin", bytes);
  const std::u16string path = WindowsPathFromLinux((temp.path() / "data.bin").string());
  std::atomic<bool> cancel{false};
  HttpResponse response;
  response.cancelFlag = &cancel;
  ASSERT_TRUE(SendFileResponse(response, path, "application/octet-stream"));
  EXPECT_EQ(response.contentLength, bytes.size());
  std::string received;
  std::size_t largest = 0;
  ASSERT_TRUE(response.contentProvider([&](const char* data, std::size_t length) {
    received.append(data, length);
    largest = std::max(largest, length);
    return true;
  }));
  EXPECT_TRUE(received == bytes);
  EXPECT_EQ(largest, 65536u);

  HttpResponse again;
  again.cancelFlag = &cancel;
  ASSERT_TRUE(SendFileResponse(again, path, "application/octet-stream"));
  int pieces = 0;
  EXPECT_FALSE(again.contentProvider([&](const char*, std::size_t) {
    if (++pieces == 2) cancel = true;
    return true;
  }));
  EXPECT_EQ(pieces, 2);
  cancel = false;

  HttpResponse shrinking;
  ASSERT_TRUE(SendFileResponse(shrinking, path, "application/octet-stream"));
  fs::resize_file(temp.path() / "data.bin", 1000);  // the file shrank after it was sized
  EXPECT_FALSE(shrinking.contentProvider([](const char*, std::size_t) { return true; }));
}

// What the server's sends carried, one entry per call.
class SentReplies {
 public:
  SentReplies() {
    ws2_32_seam::SetSendObserver([this](SOCKET socket, std::string_view bytes) {
      std::lock_guard lock(mutex_);
      sends_.emplace_back(socket, bytes);
    });
  }
  ~SentReplies() { ws2_32_seam::SetSendObserver(nullptr); }
  // The sends on the socket of the first one that begins a reply, from that one on. The client may
  // read a reply before the server's call has returned and been observed: up to `expected` sends
  // are waited for, briefly.
  std::vector<std::string> FromFirstReply(std::size_t expected) {
    std::vector<std::string> result = Collect();
    for (int i = 0; i < 200 && result.size() < expected; ++i) {
      std::this_thread::sleep_for(10ms);
      result = Collect();
    }
    return result;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    sends_.clear();
  }

 private:
  std::vector<std::string> Collect() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    SOCKET server = INVALID_SOCKET;
    for (const auto& [socket, bytes] : sends_) {
      if (server == INVALID_SOCKET && bytes.rfind("HTTP/1.1 ", 0) == 0) server = socket;
      if (socket == server) result.push_back(bytes);
    }
    return result;
  }

  std::mutex mutex_;
  std::vector<std::pair<SOCKET, std::string>> sends_;
};

std::string HeadOf(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 4); }

// On a reused connection the head and the first 64 KiB of the file leave in one send (one
// TransmitFile), and the rest in further 64 KiB pieces; the client gets every byte.
TEST(FileReplyTest, HeadAndFirstPieceLeaveInOneSend) {
  ScopedTempDir temp;
  std::string big(150000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  WriteFile(temp.path() / "Web" / "big.bin", big);
  WriteFile(temp.path() / "Web" / "small.txt", "ten bytes!");
  RunningServer server([&](HttpServer& s) { s.SetWebRoot(WindowsPathFromLinux((temp.path() / "Web").string())); });
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  SentReplies sent;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sent.Clear();
    ASSERT_TRUE(client.Send("GET /small.txt HTTP/1.1\r\n\r\n"));
    const std::string small = client.ReadResponse();
    ASSERT_EQ(ParseResponses(small).size(), 1u);
    EXPECT_EQ(ParseResponses(small)[0].body, "ten bytes!");
    auto sends = sent.FromFirstReply(1);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0], small);

    sent.Clear();
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
    const std::string raw = client.ReadResponse();
    const auto replies = ParseResponses(raw);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].body == big);
    sends = sent.FromFirstReply(3);
    ASSERT_EQ(sends.size(), 3u);
    const std::string head = HeadOf(raw);
    EXPECT_TRUE(sends[0] == head + big.substr(0, 65536));
    EXPECT_TRUE(sends[1] == big.substr(65536, 65536));
    EXPECT_TRUE(sends[2] == big.substr(131072));
  }
}

// Browsers cancel downloads: clients that leave in the middle of a large file end only their own
// replies, and the server answers the next client.
TEST(FileReplyTest, ClientsLeavingMidDownloadLeaveTheServerServing) {
  ScopedTempDir temp;
  WriteFile(temp.path() / "Web" / "big.bin", std::string(8 << 20, 'b'));
  WriteFile(temp.path() / "Web" / "small.txt", "still here");
  RunningServer server([&](HttpServer& s) { s.SetWebRoot(WindowsPathFromLinux((temp.path() / "Web").string())); });
  for (int client = 0; client < 8; ++client) {
    RawClient leaving(server.port());
    ASSERT_TRUE(leaving.connected());
    ASSERT_TRUE(leaving.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
    // Half of them read a little first; the others leave before a byte came back, so the server
    // goes on sending to a peer that is gone.
    if (client % 2 == 0) {
      ASSERT_GE(leaving.ReadAtLeast(1000).size(), 1000u);
    }
  }
  const auto replies = ParseResponses(Exchange(server.port(), "GET /small.txt HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].body, "still here");
}

// A file that shrinks after it was sized cannot complete its reply: the connection ends early.
TEST(FileReplyTest, FileShorterThanAnnouncedEndsTheConnection) {
  ScopedTempDir temp;
  WriteFile(temp.path() / "Web" / "f.bin", std::string(300000, 'f'));
  RunningServer server([&](HttpServer& s) {
    s.SetWebRoot(WindowsPathFromLinux((temp.path() / "Web").string()));
    AddGetRoute(s, "/shrinking", [&](HttpRequest&, HttpResponse& response) {
      ASSERT_TRUE(SendFileResponse(response, WindowsPathFromLinux((temp.path() / "Web" / "f.bin").string()), "x/y"));
      fs::resize_file(temp.path() / "Web" / "f.bin", 1000);
    });
  });
  RawClient client(server.port());
  ASSERT_TRUE(client.Send("GET /shrinking HTTP/1.1\r\n\r\n"));
  bool closed = false;
  const std::string raw = client.ReadAll(&closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(raw.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(raw.size(), HeadOf(raw).size() + 1000);
}

TEST(FileReplyTest, FilesFromTheThresholdOnArePaced) {
  ScopedTempDir temp;
  BulkPacer& pacer = GetBulkPacer();
  pacer.AddStream();
  pacer.OnCongestion();  // 2 MiB/s: 256 KiB take about 105 ms once the 20 ms burst is used
  for (const std::uint64_t size : {kPacedFileBytes - 1, kPacedFileBytes}) {
    SCOPED_TRACE(size);
    WriteFile(temp.path() / "f.bin", std::string(size, 'p'));
    HttpResponse response;
    ASSERT_TRUE(SendFileResponse(response, WindowsPathFromLinux((temp.path() / "f.bin").string()), "x/y"));
    std::this_thread::sleep_for(300ms);  // the previous file's bookings are in the past
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(response.contentProvider([](const char*, std::size_t) { return true; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (size < kPacedFileBytes) {
      EXPECT_LT(elapsed, 60ms);
    } else {
      EXPECT_GE(elapsed, 70ms);
    }
  }
  pacer.RemoveStream();
}

TEST(FileReplyTest, StopDuringALargePacedReplyEndsItAndTheConnection) {
  ScopedTempDir temp;
  WriteFile(temp.path() / "Web" / "big.bin", std::string(8 << 20, 'b'));
  RunningServer server([&](HttpServer& s) { s.SetWebRoot(WindowsPathFromLinux((temp.path() / "Web").string())); });
  BulkPacer& pacer = GetBulkPacer();
  pacer.AddStream();
  pacer.OnCongestion();  // 8 MiB at 2 MiB/s: four seconds
  RawClient client(server.port(), 10000);
  ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
  const std::string first = client.ReadAtLeast(100000);
  ASSERT_GE(first.size(), 100000u);
  EXPECT_LT(server.StopAndJoin(), 1000ms);
  bool closed = false;
  const std::string rest = client.ReadAll(&closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(first.size() + rest.size(), std::size_t{8 << 20});
  pacer.RemoveStream();
}

TEST(StaticFilesRulesTest, InsideRootAndTypeTables) {
  struct Inside {
    const char16_t* path;
    const char16_t* root;
    bool inside;
  };
  const Inside inside[] = {
      {u"C:\\Web\\index.html", u"C:\\Web", true},
      {u"C:\\web\\index.html", u"C:\\Web", false},  // Another folder on a case-sensitive file system.
      {u"C:\\WebX\\index.html", u"C:\\Web", false},
      {u"C:\\Web", u"C:\\Web", false},
      {u"C:\\index.html", u"C:\\", true},
      {u"C:\\Web\\", u"C:\\Web", true},
      {u"D:\\Web\\a", u"C:\\Web", false},
      {u"C:\\We", u"C:\\Web", false},
      {u"C:\\Web\\a", u"", false},
  };
  for (const Inside& c : inside) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    EXPECT_EQ(IsPathInsideRoot(c.path, c.root), c.inside);
  }
  struct Type {
    const char16_t* extension;
    const char* type;
  };
  const Type types[] = {
      {u".html", "text/html"},     {u".HTML", "text/html"},       {u".js", "text/javascript"},
      {u".Js", "text/javascript"}, {u".css", "text/css"},         {u".webp", "image/webp"},
      {u".png", "image/png"},      {u".svg", "image/svg+xml"},    {u".htm", "application/octet-stream"},
      {u"", "application/octet-stream"}, {u".h\u00E9ml", "application/octet-stream"},
  };
  for (const Type& c : types) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(StaticContentType(c.extension), c.type);
  }
}

}  // namespace
}  // namespace brindle::test
