// Uploads and downloads through the real HTTP server, with curl as the browser.
#include "session/transfer/transfer_routes.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/json_parser.h"
#include "foundation/text.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "session/transfer/folder_grants.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/command_output.h"
#include "tests/session/session_fakes.h"
#include "tests/session/session_route_state.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"

// Handed to posix_spawnp so that curl runs with this program's own environment.
extern char** environ;

namespace brindle {
namespace {

namespace fs = std::filesystem;

// The device that owns the session added in SetUp. Requests carry it in X-Forwarded-For, which is
// how the loopback listener learns who is calling.
constexpr char kClient[] = "100.64.0.2";
// A second device, without a session unless a test adds one.
constexpr char kOtherClient[] = "100.64.0.3";

// The host runs as the service's host child: LocalSystem from the start, so every file is made
// as the console user.
class LocalSystemProcess : public ::testing::Environment {
 public:
  void SetUp() override { setenv(platform::kLocalSystemVariable, "1", 1); }
};
[[maybe_unused]] ::testing::Environment* const kLocalSystem = ::testing::AddGlobalTestEnvironment(new LocalSystemProcess);

// Keeps blanks, parentheses and question marks from the shell. The text itself must hold no single
// quote, as that would end the quoting early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs the routes on a live server over state the tests can reach directly. The server is already
// listening when SetUp runs, so sessions, grants and clipboard entries are changed under their
// mutexes. A test sends a request through Upload or Curl and then looks at the reply and at the
// files on disk.
class TransferRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version text starts with "curl", so any other position means the command did not run.
    // TearDown is still called after a skip and must cope with an empty session list.
    if (CommandOutput("curl --version").find("curl") != 0) GTEST_SKIP() << "curl is not installed";
    // As root the console user is nobody, whose rights then bound every transfer.
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    user_ = nobody ? "nobody" : "alice";
    home_ = root_.path() / "home";
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "Desktop");
    if (nobody) {
      // The user reaches its home and the machine model's profile folders, as on a real machine.
      constexpr auto kTraversable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
      // Owning the home is not enough: the user must also be able to pass through the folders
      // above it, which belong to root.
      fs::permissions(root_.path(), kTraversable);
      fs::permissions(temp_.path(), kTraversable);
      for (const fs::path& folder : {home_, home_ / "Downloads", home_ / "Desktop"}) {
        // Uploads are written with the user's rights, so these folders must be the user's own
        // before the first request.
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
    }
    std::ofstream(platform::MachineFolder("session") + "/console-user") << user_ << "\n" << home_.string() << "\n";
    DisplayInfo display;
    display.id = "DISPLAY1";
    display.desktopRect = RECT{0, 0, 1920, 1080};
    std::lock_guard lock(state_.hostMutex);
    // The false before the RemoteSession marks an entry of the loopback listener, matching the
    // false given to RegisterSessionRoutes for server_. An entry with the other value does not
    // count for this server.
    state_.sessions.push_back(SessionEntry{"S1", kClient, "DISPLAY1", "", false,
                                     std::make_shared<RemoteSession>(state_.probe, display, 60, 10000000, false)});
  }
  // The server stops first, so no request is still using a session when the list is emptied. ended
  // is declared before the lock and is therefore destroyed after it: the sessions are torn down
  // once hostMutex is free again.
  void TearDown() override {
    server_.StopAndJoin();
    SessionList ended;
    std::lock_guard lock(state_.hostMutex);
    ended.swap(state_.sessions);
  }

  // The port is known only from the running server, so addresses are built for each request.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  // curl as the tailnet client (or another one); its output ends with the status code.
  std::string Curl(const std::string& arguments, const char* client = kClient) {
    // A null client sends no forwarding header at all, as a caller on the machine itself would.
    std::string forwarded = client ? std::string(" -H 'X-Forwarded-For: ") + client + "'" : "";
    return CommandOutput("curl -sS --max-time 60" + forwarded + " -w '\\n%{http_code}' " + arguments);
  }
  // A parsed answer. Error and Member give an empty string for a member that is absent, so a
  // failed comparison shows what was missing without a crash.
  struct Reply {
    int status = 0;
    JsonValue body;
    std::string Error() const { return ReadJsonStringMember(body, "error", ""); }
    std::string Member(const char* name) const { return ReadJsonStringMember(body, name, ""); }
  };
  Reply Upload(const std::string& headers, const std::string& dataArgument, const char* client = kClient) {
    const std::string output = Curl("-X POST " + headers + " " + dataArgument + " " + Url("/api/files/upload"), client);
    // Splits at the last newline, the one curl's -w adds: {"size":5} followed by a newline and 200
    // gives status 200 and the JSON before it. Newlines inside the body do no harm. When no answer
    // arrives curl prints 000, so the status is 0.
    const auto split = output.rfind('\n');
    Reply reply;
    reply.status = std::atoi(output.c_str() + split + 1);
    reply.body = ParseJson(output.substr(0, split));
    return reply;
  }
  Reply UploadText(const std::string& headers, const std::string& text, const char* client = kClient) {
    // Every call overwrites the same file, so two uploads made this way must not overlap. The file
    // is sent with --data-binary because plain --data would drop line breaks.
    const fs::path body = temp_.path() / "body";
    std::ofstream(body, std::ios::binary) << text;
    return Upload(headers, "--data-binary @" + body.string(), client);
  }
  // sha256sum prints 64 hex digits and then the file name, which differs between the files
  // compared.
  std::string Sha256(const fs::path& file) { return CommandOutput("sha256sum " + Quote(file.string())).substr(0, 64); }
  // A recent clipboard file the browser may fetch.
  void OfferForDownload(const std::string& token, const fs::path& file, const std::string& name) {
    std::lock_guard lock(state_.transfer.clipboardMutex);
    // The route finds the entry by its token. The stored path is in Windows form, while the name
    // is what the browser is told and may differ from the file's own.
    state_.transfer.recentClipboardFiles.push_back({token, platform::WindowsPathFromLinux(file.string()), name});
  }
  std::string FolderHeader(const fs::path& folder) {
    std::string path = WideToUtf8(platform::WindowsPathFromLinux(folder.string()));
    std::string encoded;
    // Encodes just backslashes and blanks, so "C:\Shared Folder" is sent as
    // "C:%5CShared%20Folder". A folder whose name holds a percent sign or a quote would need more
    // than this.
    for (const char c : path) encoded += c == '\\' ? std::string("%5C") : c == ' ' ? std::string("%20") : std::string(1, c);
    return "-H 'X-Destination: folder' -H 'X-Destination-Path: " + encoded + "'";
  }

  test::ScopedMachineRoot root_;
  test::ScopedTempDir temp_;
  test::SessionFakes fakes_;
  std::string user_;
  fs::path home_;
  test::SessionRouteState state_;
  // Declared last because its handlers use state_: members are destroyed in reverse order, so the
  // server goes before the state it refers to.
  test::RunningServer server_{[this](HttpServer& server) { RegisterSessionRoutes(server, false, state_.context); }};
};

TEST_F(TransferRoutesTest, AFileLandsSanitizedInTheUsersDownloads) {
  const Reply reply = UploadText("-H 'X-Filename: ..%2F..%2Fevil.txt'", "hello");
  ASSERT_EQ(reply.status, 200) << reply.Error();
  EXPECT_EQ(reply.Member("name"), "evil.txt");
  EXPECT_EQ(reply.Member("path"), "evil.txt");
  EXPECT_EQ(reply.Member("destination"), "downloads");
  EXPECT_EQ(ReadJsonInt64Member(reply.body, "size", -1), 5);
  EXPECT_EQ(test::ReadFileBytes(home_ / "Downloads" / "evil.txt"), "hello");
  // The owner on disk shows that the file was created as the console user and not with the host's
  // own rights.
  EXPECT_EQ(CommandOutput("stat -c %U " + Quote((home_ / "Downloads" / "evil.txt").string())), user_ + "\n");

  // The destination's case is ignored. The file already in Downloads does not clash with one on
  // the Desktop, so the name stays plain, and an empty body still makes a file.
  const Reply again = UploadText("-H 'X-Filename: evil.txt' -H 'X-Destination: DESKTOP'", "");
  ASSERT_EQ(again.status, 200) << again.Error();
  EXPECT_EQ(again.Member("destination"), "desktop");
  EXPECT_EQ(ReadJsonInt64Member(again.body, "size", -1), 0);
  EXPECT_TRUE(fs::exists(home_ / "Desktop" / "evil.txt"));
  // A taken name gets its number before the extension, and the existing file is kept.
  EXPECT_EQ(UploadText("-H 'X-Filename: evil.txt'", "x").Member("name"), "evil (1).txt");
  EXPECT_EQ(UploadText("", "x").Member("name"), "file");
}

TEST_F(TransferRoutesTest, RefusedHeaders) {
  struct Case {
    const char* headers;
    int status;
    const char* error;
  } cases[] = {
      {"-H 'X-Filename: a.txt' -H 'X-Relative-Path: a/../b.txt'", 400, "Invalid relative path."},
      {"-H 'X-Relative-Path: a%zz/b.txt'", 400, "Invalid relative path."},
      {"-H 'X-Relative-Path: c:x.txt'", 400, "Invalid relative path."},
      {"-H 'X-Transfer-Id: a/b'", 400, "Invalid transfer ID."},
      {"-H 'X-Destination: folder' -H 'X-Destination-Path: relative'", 400, "Invalid destination folder."},
  };
  // In the first case a good file name does not rescue a bad relative path: the request is
  // refused, with no fallback to the name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const Reply reply = UploadText(c.headers, "data");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Error(), c.error);
  }
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads"));
}

TEST_F(TransferRoutesTest, AFolderDropKeepsOneTopFolder) {
  // A folder of that name is already there, so the drop has to choose another top folder.
  fs::create_directory(home_ / "Downloads" / "Photos");
  const std::string drop = "-H 'X-Transfer-Id: drop-1' ";
  const Reply top = UploadText(drop + "-H 'X-Entry-Type: Directory' -H 'X-Relative-Path: Photos'", "");
  ASSERT_EQ(top.status, 200) << top.Error();
  EXPECT_EQ(top.Member("path"), "Photos (1)");
  EXPECT_EQ(ReadJsonInt64Member(top.body, "size", -1), 0);
  // This request still says "Photos". The shared transfer ID leads it to "Photos (1)", chosen by
  // the request before; without it the file could not be tied to that folder. The folder 2024 was
  // never sent and is made on the way.
  const Reply inner = UploadText(drop + "-H 'X-Relative-Path: Photos%2F2024%2Fb%C3%A9ach.jpg'", "jpeg");
  ASSERT_EQ(inner.status, 200) << inner.Error();
  // The literal is split because a hex escape takes every hex digit that follows, and the "a" and
  // "c" of "ach" would be read as part of it.
  EXPECT_EQ(inner.Member("path"), "Photos (1)/2024/b\xc3\xa9" "ach.jpg");
  EXPECT_EQ(inner.Member("name"), "b\xc3\xa9" "ach.jpg");
  EXPECT_EQ(test::ReadFileBytes(home_ / "Downloads" / "Photos (1)" / "2024" / "b\xc3\xa9" "ach.jpg"), "jpeg");
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads" / "Photos"));
}

TEST_F(TransferRoutesTest, ClipboardDropsGetAFolderEach) {
  const Reply reply = UploadText("-H 'X-Destination: clipboard' -H 'X-Transfer-Id: T7' -H 'X-Filename: note.txt'", "n");
  ASSERT_EQ(reply.status, 200) << reply.Error();
  EXPECT_EQ(reply.Member("path"), "T7/note.txt");
  EXPECT_EQ(reply.Member("destination"), "clipboard");
  // The transfer ID names the drop's own folder. The machine model keeps drive C: in the folder C
  // below the root, which turns the Windows path into this one.
  const fs::path stored = root_.path() / "C" / "Users" / user_ / "AppData" / "Local" / "Temp" / "BrindleClipboard" / "T7" / "note.txt";
  EXPECT_EQ(test::ReadFileBytes(stored), "n");
}

TEST_F(TransferRoutesTest, AGrantedFolderTakesUploadsOnlyFromItsClient) {
  const fs::path shared = temp_.path() / "Shared Folder";
  fs::create_directory(shared);
  // Open to everyone, so file rights cannot be the reason for the refusal below; the missing grant
  // is.
  fs::permissions(shared, fs::perms::all);
  const Reply refused = UploadText(FolderHeader(shared) + " -H 'X-Filename: a.txt'", "a");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Error(), "Destination folder is not permitted.");
  ASSERT_TRUE(GrantFolder(state_.transfer, WideToUtf8(platform::WindowsPathFromLinux(shared.string())), kClient));
  const Reply granted = UploadText(FolderHeader(shared) + " -H 'X-Filename: a.txt'", "a");
  ASSERT_EQ(granted.status, 200) << granted.Error();
  EXPECT_EQ(granted.Member("destination"), "folder");
  EXPECT_EQ(test::ReadFileBytes(shared / "a.txt"), "a");
  // The upload's end renewed the grant and handed its use back.
  std::lock_guard lock(state_.transfer.grantsMutex);
  // The refused upload left no entry behind, so the one grant is the one made above. A use count
  // that stayed above zero would mean an upload still holds the folder.
  ASSERT_EQ(state_.transfer.grants.size(), 1u);
  EXPECT_EQ(state_.transfer.grants[0].useCount, 0);
}

TEST_F(TransferRoutesTest, OnlyADeviceWithASessionMayTransfer) {
  {
    std::lock_guard lock(state_.hostMutex);
    // This device does have an entry, but not one of the listener the requests go to. Its
    // RemoteSession is null, so a search must rule the entry out before following the pointer.
    state_.sessions.push_back(SessionEntry{"S2", kOtherClient, "DISPLAY1", "", true, nullptr});  // the Direct listener's
  }
  fs::create_directory(temp_.path() / "granted");
  GrantFolder(state_.transfer, WideToUtf8(platform::WindowsPathFromLinux((temp_.path() / "granted").string())), kClient);
  const fs::path copied = temp_.path() / "copied.txt";
  std::ofstream(copied) << "copied";
  OfferForDownload("TOKEN", copied, "copied.txt");
  struct Case {
    const char* client;
    const char* error;
  } cases[] = {{nullptr, "Open Brindle from another tailnet device"},
               {kOtherClient, "No remote session from this device"},
               {"100.64.0.9", "No remote session from this device"}};
  // Without a forwarding header the caller is no tailnet device and gets its own message. The
  // other two are known by address but have no session here, and the grant and the token, both
  // valid, must not help them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client ? c.client : "local");
    const Reply upload = UploadText("-H 'X-Filename: planted.txt'", "x", c.client);
    EXPECT_EQ(upload.status, 403);
    EXPECT_EQ(upload.Error(), c.error);
    const Reply intoGrant = UploadText(FolderHeader(temp_.path() / "granted") + " -H 'X-Filename: p.txt'", "x", c.client);
    EXPECT_EQ(intoGrant.status, 403);
    const std::string download = Curl(Quote(Url("/api/files/download?token=TOKEN")), c.client);
    EXPECT_EQ(download.substr(download.size() - 3), "403");
    // The status follows the body after a newline, so a served file would show as "copied" and a
    // line break. The bare word is not searched for, as it could appear in other text.
    EXPECT_EQ(download.find("copied\n"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads"));
  EXPECT_TRUE(fs::is_empty(temp_.path() / "granted"));
}

TEST_F(TransferRoutesTest, AnEndedSessionAheadOfTheDevicesLiveOneDoesNotHideIt) {
  const auto ended = std::make_shared<RemoteSession>(state_.probe, DisplayInfo{}, 60, 10000000, false);
  // Marks the session as ended while its entry stays in the list, as after a page reload.
  ended->PipelineStopped();
  {
    std::lock_guard lock(state_.hostMutex);
    // Put at the front so that a search by address meets the ended session first; one that stopped
    // at the first match would refuse the upload.
    state_.sessions.insert(state_.sessions.begin(), SessionEntry{"S0", kClient, "DISPLAY1", "", false, ended});
  }
  const Reply upload = UploadText("-H 'X-Filename: after-reload.txt'", "x");
  EXPECT_EQ(upload.status, 200) << upload.Error();
  EXPECT_EQ(test::ReadFileBytes(home_ / "Downloads" / "after-reload.txt"), "x");
  // The ended one alone serves nothing.
  SessionList live;
  {
    std::lock_guard lock(state_.hostMutex);
    // Copied before the erase, so live still holds the running session and it is not destroyed
    // while hostMutex is held.
    live.assign(state_.sessions.begin() + 1, state_.sessions.end());
    state_.sessions.erase(state_.sessions.begin() + 1, state_.sessions.end());
  }
  const Reply refused = UploadText("-H 'X-Filename: refused.txt'", "x");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Error(), "No remote session from this device");
}

TEST_F(TransferRoutesTest, TheDirectListenerServesItsOwnSessions) {
  // A second server over the same state, registered with true. Both see one session list and
  // differ in which entries they accept.
  test::RunningServer directServer{[this](HttpServer& server) { RegisterSessionRoutes(server, true, state_.context); }};
  const std::string url = "http://127.0.0.1:" + std::to_string(directServer.port()) + "/api/files/upload";
  const fs::path body = temp_.path() / "body";
  std::ofstream(body) << "direct";
  const std::string upload = "-X POST -H 'X-Filename: direct.txt' --data-binary @" + Quote(body.string()) + " " + url;
  // The loopback session's device is not this listener's caller.
  const std::string refused = Curl(upload, nullptr);
  EXPECT_NE(refused.find("No remote session from this device"), std::string::npos) << refused;
  {
    std::lock_guard lock(state_.hostMutex);
    // Address and listener both match now, and the very same command succeeds.
    state_.sessions.push_back(SessionEntry{"S3", "127.0.0.1", "DISPLAY1", "", true,
                                     std::make_shared<RemoteSession>(state_.probe, DisplayInfo{}, 60, 10000000, false)});
  }
  const std::string output = Curl(upload, nullptr);
  EXPECT_EQ(output.substr(output.size() - 3), "200") << output;
  EXPECT_EQ(test::ReadFileBytes(home_ / "Downloads" / "direct.txt"), "direct");
}

TEST_F(TransferRoutesTest, LargeBodiesStreamToDiskAndBack) {
  const fs::path source = temp_.path() / "large.bin";
  // 67108864 bytes are 64 MiB. Random content makes a lost, repeated or swapped block change the
  // checksum.
  ASSERT_EQ(std::system(("head -c 67108864 /dev/urandom > " + Quote(source.string())).c_str()), 0);
  const Reply fixed = Upload("-H 'X-Filename: large.bin'", "--data-binary @" + Quote(source.string()));
  ASSERT_EQ(fixed.status, 200) << fixed.Error();
  EXPECT_EQ(ReadJsonInt64Member(fixed.body, "size", -1), 67108864);
  EXPECT_EQ(Sha256(home_ / "Downloads" / "large.bin"), Sha256(source));
  // With this header curl announces no length, so the route learns the size only when the last
  // chunk has come. The name is taken by the first upload, hence "large (1).bin".
  const Reply chunked = Upload("-H 'X-Filename: large.bin' -H 'Transfer-Encoding: chunked'",
                               "--data-binary @" + Quote(source.string()));
  ASSERT_EQ(chunked.status, 200) << chunked.Error();
  EXPECT_EQ(Sha256(home_ / "Downloads" / "large (1).bin"), Sha256(source));

  OfferForDownload("BIG", home_ / "Downloads" / "large.bin", "large.bin");
  const fs::path fetched = temp_.path() / "fetched.bin";
  const std::string status = Curl("-o " + Quote(fetched.string()) + " " + Quote(Url("/api/files/download?token=BIG")));
  // The body went to the file, so only the status that -w adds is left.
  EXPECT_EQ(status, "\n200");
  EXPECT_EQ(Sha256(fetched), Sha256(source));
}

// curl sends a 4 MiB file slowly to the upload route; its process id.
pid_t StartSlowUpload(const fs::path& source, const std::string& url, const std::string& fileName) {
  if (std::system(("head -c 4194304 /dev/urandom > " + Quote(source.string())).c_str()) != 0) return 0;
  std::vector<std::string> arguments = {"curl", "-sS", "-o", "/dev/null", "--limit-rate", "256k", "-H",
                                        std::string("X-Forwarded-For: ") + kClient, "-H", "X-Filename: " + fileName,
                                        "--data-binary", "@" + source.string(), url};
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must not change or go away before the
  // spawn. The list ends with a null pointer, as exec requires.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// The pid must be a real one: kill with 0 would signal this whole process group, so callers check
// for 0 first. The wait collects the ended child, which would otherwise stay as a zombie.
void EndProcess(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_F(TransferRoutesTest, AnAbortedUploadLeavesNoFile) {
  const pid_t curl = StartSlowUpload(temp_.path() / "slow.bin", Url("/api/files/upload"), "partial.bin");
  ASSERT_NE(curl, 0);
  const fs::path partial = home_ / "Downloads" / "partial.bin";
  const bool started = test::WaitUntil([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, std::chrono::seconds(20));
  // Ended before the assertion, so a test that fails here leaves no curl behind.
  EndProcess(curl);
  ASSERT_TRUE(started);
  // The server notices the broken connection in its own time, so the removal is waited for.
  EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(partial); }, std::chrono::seconds(20)));
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads"));
}

TEST_F(TransferRoutesTest, AStoppingHostLeavesNoFile) {
  const pid_t curl = StartSlowUpload(temp_.path() / "slow.bin", Url("/api/files/upload"), "partial.bin");
  ASSERT_NE(curl, 0);
  const fs::path partial = home_ / "Downloads" / "partial.bin";
  const bool started = test::WaitUntil([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, std::chrono::seconds(20));
  // The upload is still under way. Once this returns its handler has finished, so the check below
  // needs no waiting. TearDown stops the server again, which must be harmless.
  server_.StopAndJoin();
  EndProcess(curl);
  ASSERT_TRUE(started);
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(TransferRoutesTest, TheUsersRightsBoundWhereFilesMayGo) {
  if (user_ != "nobody") GTEST_SKIP() << "needs root and the account nobody";
  // A folder only root may write, granted after a drop: the user may not write there, so neither
  // may the upload.
  const fs::path locked = temp_.path() / "locked";
  fs::create_directory(locked);
  // Mode 0705 on a folder owned by root: the user may list and enter it but not write. The grant
  // is valid, so the file system alone refuses.
  fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(GrantFolder(state_.transfer, WideToUtf8(platform::WindowsPathFromLinux(locked.string())), kClient));
  const Reply reply = UploadText(FolderHeader(locked) + " -H 'X-Filename: planted.txt'", "x");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.Error(), "Could not create destination file");
  // The same obstacle is reported differently for a folder: 400 with its own message, where a file
  // gives 500.
  const Reply folder = UploadText(FolderHeader(locked) + " -H 'X-Entry-Type: directory' -H 'X-Filename: sub'", "");
  EXPECT_EQ(folder.status, 400);
  EXPECT_EQ(folder.Error(), "Could not create destination subdirectory");
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(TransferRoutesTest, ADownloadNamesItsFileTwice) {
  const fs::path file = temp_.path() / "stored.pdf";
  std::ofstream(file) << "%PDF";
  // The stored file has another name, so whatever the header shows must come from the offered one.
  // Accents and quotes exercise both forms of the name.
  const std::string name = "r\xc3\xa9sum\xc3\xa9 \"final\".pdf";
  OfferForDownload("RESUME", file, name);
  const fs::path headers = temp_.path() / "headers";
  const std::string output =
      Curl("-D " + Quote(headers.string()) + " -o /dev/null " + Quote(Url("/api/files/download?token=RESUME")));
  ASSERT_EQ(output, "\n200");
  const std::string head = test::ReadFileBytes(headers);
  // The plain form replaces each byte outside ASCII and each quote with an underscore, so the two
  // bytes of one accented letter give "__". The second form keeps the full name as percent-encoded
  // UTF-8, with the blank as %20 and the quote as %22.
  EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"r__sum__ _final_.pdf\"; "
                      "filename*=UTF-8''r%C3%A9sum%C3%A9%20%22final%22.pdf\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("X-Frame-Options: DENY\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
  // An independent reader of the header: email.utils decodes the RFC 5987 form to the UTF-8 name.
  const std::string script =
      "import sys, email.utils\nfrom email.message import Message\n"
      "for line in open(sys.argv[1], encoding='latin-1'):\n"
      "  if line.lower().startswith('content-disposition:'):\n"
      "    m = Message(); m['Content-Disposition'] = line.split(':', 1)[1].strip()\n"
      "    for key, value in m.get_params(header='content-disposition'):\n"
      "      if key == 'filename' and isinstance(value, tuple):\n"
      "        sys.stdout.buffer.write(email.utils.collapse_rfc2231_value(value).encode('utf-8'))\n";
  std::ofstream(temp_.path() / "read.py") << script;
  // The script writes no line break, so its output must equal the name byte for byte.
  EXPECT_EQ(CommandOutput("python3 " + Quote((temp_.path() / "read.py").string()) + " " + Quote(headers.string())), name);
  // These marks may stand unencoded in the second form, so both forms agree.
  EXPECT_EQ(AttachmentDisposition("a~b-c.d_e"), "attachment; filename=\"a~b-c.d_e\"; filename*=UTF-8''a~b-c.d_e");
}

TEST_F(TransferRoutesTest, DownloadsThatAreGoneOrNotTheUsersServeNothing) {
  const fs::path file = temp_.path() / "copied.txt";
  std::ofstream(file) << "copied";
  OfferForDownload("GONE", temp_.path() / "deleted.txt", "deleted.txt");
  OfferForDownload("SWAPPED", file, "copied.txt");
  const fs::path secret = temp_.path() / "secret";
  std::ofstream(secret) << "root only";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  // The copied file is replaced by a link to a file only root may read.
  fs::remove(file);
  // The token stays valid and the path unchanged; only what the path leads to is different, so the
  // check has to happen when the file is opened.
  fs::create_symlink(secret, file);
  // A deleted file, a swapped one, an empty or absent token and an unknown one all get the same
  // answer, which does not tell the caller which case applied.
  for (const char* query : {"?token=GONE", "?token=SWAPPED", "?token=", "", "?token=UNKNOWN"}) {
    SCOPED_TRACE(query);
    const std::string output = Curl(Quote(Url(std::string("/api/files/download") + query)));
    EXPECT_EQ(output.find("root only"), std::string::npos);
    EXPECT_EQ(output.substr(output.size() - 3), "404");
    EXPECT_NE(output.find("File is no longer available."), std::string::npos);
  }
  // Without root the secret belongs to the account running the tests, which may read it, so this
  // case would prove nothing.
  if (user_ == "nobody") {
    // A regular file the user may not read is not served with the host's rights either.
    OfferForDownload("ROOTONLY", secret, "secret");
    const std::string output = Curl(Quote(Url("/api/files/download?token=ROOTONLY")));
    EXPECT_EQ(output.find("root only"), std::string::npos);
    EXPECT_EQ(output.substr(output.size() - 3), "404");
  }
}

}  // namespace
}  // namespace brindle
