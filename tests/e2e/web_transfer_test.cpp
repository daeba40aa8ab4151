// Files and the clipboard between a browser and the whole host: Brindle.exe as the service's
// host child (LocalSystem, the console user "nobody" with a home of the test's own) on the
// Direct Network listener of an Xvfb desktop, headless Chromium in a namespace of its own on the
// other end of a veth pair, and xclip as the desktop's other program. The whole-system session page
// with this test's file calls opens a session and speaks the file and clipboard routes; the web
// client itself sends files through its picker and by drops on the picture, and downloads a file
// copied on the host.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "platform/advapi32/local_system_account.h"
#include "tests/e2e/browser_page.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"
#include "tests/support/private_network.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/pulse_server.h"
#include "tests/support/web_client_host.h"
#include "tests/support/x_window_client.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WaitUntil;

// Two bytes of é, three of the check mark and a space: the plain name and the UTF-8 one differ.
constexpr char kCopiedName[] = "r\xc3\xa9sum\xc3\xa9 \xe2\x9c\x93.bin";
constexpr char kCopiedNameEncoded[] = "r%C3%A9sum%C3%A9%20%E2%9C%93.bin";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Sha256(const fs::path& file) { return CommandOutput("sha256sum " + Quote(file.string())).substr(0, 64); }

// `size` bytes of a seeded noise, readable by the console user.
void WriteNoise(const fs::path& file, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << bytes;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// How the web client's transfer panel is displayed ("none" while no transfer runs).
constexpr char kTransferPanelShown[] = "getComputedStyle(document.getElementById('transfer')).display";

// A finished download of Chromium's in `folder` under `name`: no partial file beside it.
bool DownloadFinished(const fs::path& folder, const std::string& name) {
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(folder, failed)) {
    if (entry.path().extension() == ".crdownload") return false;
  }
  return fs::exists(folder / name);
}

class WebTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "python3", "curl", "Xvfb", "xclip", "xdotool", "convert", "sha256sum"}) {
      if (!test::Succeeds(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " missing";
    }
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
    if (!test::EnterPrivateLoopbackNetwork()) GTEST_SKIP() << "no network namespace";
    // Started inside the namespace: its abstract socket is the one the host and xclip reach.
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started());
    display_.emplace("DISPLAY", xvfb_->displayName());

    // The console user's home, which nobody owns and reaches, as on a real machine.
    constexpr auto kTraversable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
    home_ = files_.path() / "home";
    for (const fs::path& folder : {home_, home_ / "Downloads", home_ / "Desktop", home_ / "copied"}) {
      fs::create_directories(folder);
      ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    fs::permissions(files_.path(), kTraversable);
    fs::create_directories(files_.path() / "sent");
    fs::create_directories(files_.path() / "fetched");

    test::WebClientHostOptions options;
    options.webFiles = {test::SourceDir() / "tests/e2e/remote_session/e2e.html",
                        test::SourceDir() / "tests/e2e/web_transfer/file_calls.js"};
    options.prepareMachine = [&](const fs::path& machineRoot) {
      fs::permissions(machineRoot, kTraversable);
      fs::create_directories(machineRoot / "session");
      std::ofstream(machineRoot / "session" / "console-user") << "nobody\n" << home_.string() << "\n";
    };
    host_.emplace(xvfb_->displayName(), "wtr", options);
    ASSERT_TRUE(host_->started()) << host_->error();
    page_.emplace(host_->BrowserNamespace(), files_.path() / "profile", "");
  }

  void TearDown() override {
    page_.reset();
    host_.reset();
  }

  // The page's value of an expression; a failure is recorded (unless only waited through) and
  // gives an empty value.
  JsonValue Eval(const std::string& expression, bool failureCounts = true) {
    return failureCounts ? page_->Eval(expression) : page_->EvalWhileLoading(expression);
  }
  JsonValue Cdp(const std::string& method, const std::string& params) { return page_->Cdp(method, params); }
  // Opens a page and waits until `ready` holds in it.
  bool Open(const std::string& url, const std::string& ready) {
    if (!HasJsonValue(page_->Command("open", url))) return false;
    return WaitUntil([&] { return ReadJsonBool(Eval(ready, false), false); }, 30s);
  }
  // The share link signs the browser in; the session page then opens a session of its own.
  void OpenTestPage() {
    ASSERT_TRUE(Open(host_->ShareLink(), "document.readyState === 'complete' && typeof brindleViewer === 'object'"));
    ASSERT_TRUE(Open(host_->DirectOrigin() + "/e2e.html",
                     "document.readyState === 'complete' && typeof startSession === 'function'"));
    ASSERT_TRUE(ReadJsonBool(Eval("import('/file_calls.js').then(() => true)"), false));
    const JsonValue started = Eval("startSession()");
    ASSERT_EQ(ReadJsonInt64Member(started, "status", 0), 200) << SerializeJson(started, false);
    ASSERT_TRUE(WaitUntil([&] {
      const JsonValue state = Eval("state()");
      return ReadJsonStringMember(state, "connection", "") == "connected" && ReadJsonBoolMember(state, "channelOpen", false);
    }, 30s)) << SerializeJson(Eval("state()"), false);
  }
  // The files of the page's input `selector` (the browser reads them from this file system).
  void PickFiles(const std::string& selector, const std::vector<fs::path>& files) {
    const JsonValue document = Cdp("DOM.getDocument", "{}");
    const std::int64_t root = ReadJsonInt64Member(GetJsonMember(document, "root"), "nodeId", 0);
    const JsonValue found = Cdp("DOM.querySelector", "{\"nodeId\":" + std::to_string(root) + ",\"selector\":" +
                                                         SerializeJson(MakeJsonString(selector), false) + "}");
    JsonValue params = MakeJsonObject();
    SetJsonUInt64Member(params, "nodeId", static_cast<std::uint64_t>(ReadJsonInt64Member(found, "nodeId", 0)));
    JsonRef paths = AddJsonArrayMember(params, "files");
    for (const fs::path& file : files) AppendJsonStringCopy(paths, file.string());
    Cdp("DOM.setFileInputFiles", SerializeJson(params, false));
  }
  // A file dragged from the browser's machine over a fraction of the web client's picture, where
  // the page says what is under it (`hint`), and let go there; what the transfer reported.
  JsonValue DropOnPicture(double x, double y, const fs::path& file, const std::string& hint) {
    const JsonValue picture = Eval("brindleViewer.input.picture()");
    Eval("brindleViewer.transfers.lastResult = null");
    const auto drag = [&](const char* type) {
      JsonValue params = MakeJsonObject();
      SetJsonStringMember(params, "type", type);
      SetJsonDoubleMember(params, "x", ReadJsonDoubleMember(picture, "left", 0) + x * ReadJsonDoubleMember(picture, "width", 0));
      SetJsonDoubleMember(params, "y", ReadJsonDoubleMember(picture, "top", 0) + y * ReadJsonDoubleMember(picture, "height", 0));
      JsonRef data = AddJsonObjectMember(params, "data");
      AddJsonArrayMember(data, "items");
      AppendJsonStringCopy(AddJsonArrayMember(data, "files"), file.string());
      SetJsonIntMember(data, "dragOperationsMask", 1);
      Cdp("Input.dispatchDragEvent", SerializeJson(params, false));
    };
    drag("dragEnter");
    // The host is asked while the drag goes on, as the pointer's moves keep it going.
    EXPECT_TRUE(WaitUntil([&] {
      drag("dragOver");
      return ReadJsonString(Eval("document.getElementById('drop-hint').textContent"), "") == hint;
    }, 10s)) << ReadJsonString(Eval("document.getElementById('drop-hint').textContent"), "");
    drag("drop");
    EXPECT_TRUE(ReadJsonBool(Eval("document.getElementById('drop-hint').hidden"), false));
    JsonValue result;
    EXPECT_TRUE(WaitUntil([&] {
      result = Eval("brindleViewer.transfers.lastResult");
      return IsJsonObject(result);
    }, 30s)) << SerializeJson(Eval("brindleViewer.errors"), false);
    return result;
  }
  // Chromium's own downloads go into the test's folder.
  void AllowDownloads() {
    JsonValue params = MakeJsonObject();
    SetJsonStringMember(params, "behavior", "allow");
    SetJsonStringMember(params, "downloadPath", (files_.path() / "fetched").string());
    Cdp("Page.setDownloadBehavior", SerializeJson(params, false));
  }

  std::string Xclip(const std::string& arguments) {
    return CommandOutput("timeout 10 xclip -selection clipboard -display " + xvfb_->displayName() + " " + arguments);
  }
  // The desktop's other program copies a file of bytes as `target`.
  void XclipCopy(const std::string& target, const fs::path& file) {
    ASSERT_TRUE(test::Succeeds("timeout 10 xclip -selection clipboard -display " + xvfb_->displayName() + " -i -t " +
                               Quote(target) + " " + Quote(file.string())));
  }
  // A file copied in the desktop's file manager: its URI list on the clipboard.
  void XclipCopyFile(const fs::path& folder, const std::string& encodedName) {
    const fs::path list = files_.path() / "uri-list";
    std::ofstream(list, std::ios::binary) << "file://" << folder.string() << "/" << encodedName << "\r\n";
    XclipCopy("text/uri-list", list);
  }

  test::ScopedTempDir files_;
  fs::path home_;
  std::optional<test::XvfbServer> xvfb_;
  test::PulseServer pulse_;  // the web client asks for sound
  std::optional<test::ScopedVariable> display_;
  // The host runs as the service's child would: LocalSystem, making every file as the console user.
  test::ScopedVariable localSystem_ = test::ScopedAccountMark(platform::kLocalSystemVariable, true);
  std::optional<test::WebClientHost> host_;
  std::optional<test::BrowserPage> page_;
};

TEST_F(WebTransferTest, TheFileAndClipboardRoutesServeTheSessionsBrowser) {
  OpenTestPage();

  // An upload lands in the console user's Downloads, byte for byte, made by that user.
  const fs::path sent = files_.path() / "sent" / "noise.bin";
  WriteNoise(sent, 3 * 1024 * 1024 + 17, 1);
  const fs::path picture = files_.path() / "sent" / "picture.png";
  ASSERT_EQ(CommandOutput("convert -size 64x48 gradient:red-blue " + Quote(picture.string()) + " 2>&1"), "");
  PickFiles("#pick", {sent, picture});
  const JsonValue uploaded = Eval("upload(0, {'X-Filename': 'noise.bin'})");
  ASSERT_EQ(ReadJsonInt64Member(uploaded, "status", 0), 200) << SerializeJson(uploaded, false);
  JsonRef upload = GetJsonMember(uploaded, "body");
  EXPECT_EQ(ReadJsonStringMember(upload, "destination", ""), "downloads");
  EXPECT_EQ(ReadJsonInt64Member(upload, "size", 0), static_cast<std::int64_t>(fs::file_size(sent)));
  EXPECT_EQ(Sha256(home_ / "Downloads" / "noise.bin"), Sha256(sent));
  EXPECT_EQ(CommandOutput("stat -c %U " + Quote((home_ / "Downloads" / "noise.bin").string())), "nobody\n");

  // A file copied on the desktop comes as a clipboard-file notice; Chromium's own download of it
  // takes the UTF-8 name and equals the file.
  const fs::path copied = home_ / "copied" / kCopiedName;
  WriteNoise(copied, 200 * 1024 + 3, 2);
  XclipCopyFile(home_ / "copied", kCopiedNameEncoded);
  JsonValue notice;
  ASSERT_TRUE(WaitUntil([&] {
    notice = Eval("notices('clipboard-file')[0] || null");
    return IsJsonObject(notice);
  }, 20s)) << SerializeJson(Eval("page.messages.map((m) => m.slice(0, 120))"), false) << Xclip("-o -t TARGETS");
  EXPECT_EQ(ReadJsonStringMember(notice, "name", ""), kCopiedName);
  EXPECT_EQ(ReadJsonInt64Member(notice, "size", 0), static_cast<std::int64_t>(fs::file_size(copied)));
  const std::string token = ReadJsonStringMember(notice, "token", "");
  AllowDownloads();
  Eval("download(" + SerializeJson(MakeJsonString(token), false) + ")");
  ASSERT_TRUE(WaitUntil([&] { return DownloadFinished(files_.path() / "fetched", kCopiedName); }, 20s))
      << CommandOutput("ls -la " + Quote((files_.path() / "fetched").string()));
  EXPECT_EQ(Sha256(files_.path() / "fetched" / kCopiedName), Sha256(copied));

  // Text posted by the browser is what the desktop pastes, and is not announced back.
  const std::string posted = "Gr\xc3\xbc\xc3\x9f" "e from the browser \xe2\x9c\x93";
  const JsonValue written = Eval("api('POST', '/api/clipboard', {text: " + SerializeJson(MakeJsonString(posted), false) + "})");
  EXPECT_EQ(ReadJsonStringMember(written, "text", ""), "{}") << SerializeJson(written, false);
  EXPECT_EQ(Xclip("-o"), posted);

  // 70,000 bytes copied on the desktop: the notice says fetch, and the fetch brings them.
  const fs::path longText = files_.path() / "sent" / "long.txt";
  std::ofstream(longText, std::ios::binary) << std::string(69999, 'w') << "!";
  XclipCopy("UTF8_STRING", longText);
  ASSERT_TRUE(WaitUntil([&] { return ReadJsonBool(Eval("notices('clipboard-text').some((n) => n.fetch === true)"), false); }, 10s))
      << SerializeJson(Eval("page.messages.map((m) => m.slice(0, 80))"), false);
  const JsonValue fetched = Eval("api('GET', '/api/clipboard')");
  EXPECT_TRUE(ReadJsonStringMember(GetJsonMember(fetched, "body"), "text", "") == test::ReadFileBytes(longText));
  // No notice ever carried the browser's own text.
  EXPECT_FALSE(ReadJsonBool(Eval("page.messages.some((m) => m.includes('from the browser'))"), true));

  // A PNG sent as clipboard files reads back from the desktop byte for byte.
  const JsonValue png = Eval("upload(1, {'X-Filename': 'picture.png', 'X-Destination': 'clipboard', 'X-Transfer-Id': 'T7'})");
  ASSERT_EQ(ReadJsonInt64Member(png, "status", 0), 200) << SerializeJson(png, false);
  EXPECT_EQ(ReadJsonStringMember(GetJsonMember(png, "body"), "path", ""), "T7/picture.png");
  const JsonValue placed = Eval("api('POST', '/api/clipboard', {files: ['T7/picture.png']})");
  EXPECT_EQ(ReadJsonStringMember(placed, "text", ""), "{}") << SerializeJson(placed, false);
  EXPECT_EQ(Xclip("-o -t image/png | sha256sum").substr(0, 64), Sha256(picture)) << Xclip("-o -t TARGETS");
  // One the desktop copies is announced as rich content.
  XclipCopy("image/png", picture);
  EXPECT_TRUE(WaitUntil([&] { return ReadJsonBool(Eval("notices('clipboard-rich').length > 0"), false); }, 10s))
      << SerializeJson(Eval("page.messages.map((m) => m.slice(0, 80))"), false);

  // Another address with the Direct Network cookie but no session of its own is refused
  // everywhere, as is a local program on the loopback listener.
  const fs::path jar = files_.path() / "cookies";
  const std::string origin = host_->DirectOrigin();
  const std::string passcode = host_->ShareLink().substr(host_->ShareLink().find("token=") + 6);
  CommandOutput("curl -s --max-time 10 -c " + Quote(jar.string()) + " -H " + Quote("Origin: " + origin) +
                " -H 'Content-Type: application/json' -d " + Quote("{\"token\":\"" + passcode + "\"}") + " " +
                Quote(origin + "/api/auth"));
  ASSERT_NE(test::ReadFileBytes(jar).find("\t"), std::string::npos) << "no cookie";
  const std::string curl = "curl -s --max-time 10 -b " + Quote(jar.string()) + " -H " + Quote("Origin: " + origin) +
                           " -w ' %{http_code}' ";
  const std::string refused = "{\"error\":\"No remote session from this device\"} 403";
  EXPECT_EQ(CommandOutput(curl + Quote(origin + "/api/files/download?token=" + token)), refused);
  EXPECT_EQ(CommandOutput(curl + Quote(origin + "/api/clipboard")), refused);
  EXPECT_EQ(CommandOutput(curl + Quote(origin + "/api/drop-target?x=0.5&y=0.5")), refused);
  EXPECT_EQ(CommandOutput(curl + "-H 'X-Filename: planted.txt' --data-binary planted " + Quote(origin + "/api/files/upload")),
            refused);
  EXPECT_FALSE(fs::exists(home_ / "Downloads" / "planted.txt"));
  EXPECT_EQ(CommandOutput("curl -s --max-time 10 -w ' %{http_code}' http://127.0.0.1:17581/api/clipboard"),
            "{\"error\":\"Open Brindle from another tailnet device\"} 403");
}

// The web client itself: a file from its picker with the progress bar, files dropped on the
// picture where the host's drop target sends them, and the download it offers for a file copied
// on the host.
TEST_F(WebTransferTest, TheWebClientSendsPickedAndDroppedFilesAndDownloadsACopiedOne) {
  ASSERT_TRUE(Open(host_->ShareLink(), "typeof brindleViewer === 'object' && brindleViewer.state === 'connected' &&"
                                       " brindleViewer.session.channelOpen"))
      << SerializeJson(Eval("({viewer: typeof brindleViewer === 'object' && {state: brindleViewer.state, errors: brindleViewer.errors},"
                            " unloaded: performance.getEntriesByType('resource').filter((e) => !e.responseStatus).map((e) => e.name)})",
                            false), false);
  // Every value the progress bar shows.
  Eval(R"((() => {
    const bar = document.getElementById('transfer-progress');
    window.progressSeen = [];
    new MutationObserver(() => progressSeen.push([bar.value, bar.max])).observe(bar, {attributes: true});
    return true;
  })())");

  const fs::path picked = files_.path() / "sent" / "picked.bin";
  WriteNoise(picked, 5 * 1024 * 1024 + 1, 3);
  const auto pickedSize = static_cast<std::int64_t>(fs::file_size(picked));
  PickFiles("#file-picker", {picked});
  JsonValue result;
  ASSERT_TRUE(WaitUntil([&] {
    result = Eval("brindleViewer.transfers.lastResult");
    return IsJsonObject(result);
  }, 30s));
  EXPECT_EQ(ReadJsonStringMember(result, "text", ""), "Sent picked.bin to Downloads.") << SerializeJson(result, false);
  EXPECT_EQ(Sha256(home_ / "Downloads" / "picked.bin"), Sha256(picked));
  const JsonValue seen = Eval("progressSeen.length ? progressSeen[progressSeen.length - 1] : null");
  EXPECT_EQ(SerializeJson(seen, false), "[" + std::to_string(pickedSize) + "," + std::to_string(pickedSize) + "]")
      << SerializeJson(Eval("progressSeen"), false);
  EXPECT_EQ(ReadJsonStringMember(Eval("({text: document.getElementById('message').textContent})"), "text", ""),
            "Sent picked.bin to Downloads.");
  EXPECT_EQ(ReadJsonString(Eval(kTransferPanelShown), ""), "none");

  // A transfer cancelled half-way leaves nothing on the host. The browser sends slowly meanwhile.
  Cdp("Network.enable", "{}");
  Cdp("Network.emulateNetworkConditions",
      R"({"offline":false,"latency":0,"downloadThroughput":-1,"uploadThroughput":262144})");
  const fs::path cancelled = files_.path() / "sent" / "cancelled.bin";
  WriteNoise(cancelled, 4 * 1024 * 1024, 7);
  Eval("brindleViewer.transfers.lastResult = null");
  PickFiles("#file-picker", {cancelled});
  EXPECT_TRUE(WaitUntil([&] {
    return ReadJsonBool(Eval("document.getElementById('transfer-progress').value > 0"), false);
  }, 20s)) << SerializeJson(Eval("progressSeen"), false);
  EXPECT_EQ(ReadJsonString(Eval(kTransferPanelShown), ""), "flex");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(home_ / "Downloads" / "cancelled.bin"); }, 10s));  // on its way
  Eval("document.getElementById('transfer-cancel').click(), true");
  ASSERT_TRUE(WaitUntil([&] { return IsJsonObject(Eval("brindleViewer.transfers.lastResult")); }, 10s));
  EXPECT_EQ(ReadJsonStringMember(Eval("brindleViewer.transfers.lastResult"), "text", ""), "Transfer cancelled.");
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(home_ / "Downloads" / "cancelled.bin"); }, 10s));
  EXPECT_EQ(ReadJsonString(Eval(kTransferPanelShown), ""), "none");
  Cdp("Network.emulateNetworkConditions",
      R"({"offline":false,"latency":0,"downloadThroughput":-1,"uploadThroughput":-1})");

  // Drops at three places of the picture: an Explorer window showing a folder of the user's, an
  // application, and the desktop around them.
  const fs::path reports = home_ / "Reports";
  fs::create_directories(reports);
  ASSERT_EQ(chown(reports.c_str(), getpwnam("nobody")->pw_uid, getpwnam("nobody")->pw_gid), 0);
  const fs::path notepad = files_.path() / "notepad.exe";
  fs::copy_file(test::XWindowClientPath(), notepad);
  test::XWindowClient explorer({"CabinetWClass", "Reports", "0", "0", "960", "540", "--folder", reports.string()});
  test::XWindowClient editor({"Notepad", "notes - Notepad", "960", "0", "960", "540", "--nest", "Edit"}, notepad);
  ASSERT_TRUE(explorer.ready() && editor.ready());

  const fs::path intoFolder = files_.path() / "sent" / "report.bin";
  WriteNoise(intoFolder, 64 * 1024, 4);
  JsonValue dropped = DropOnPicture(0.25, 0.25, intoFolder, "Drop to copy into Reports");
  EXPECT_EQ(ReadJsonStringMember(dropped, "text", ""), "Sent report.bin to Reports.") << SerializeJson(dropped, false);
  EXPECT_EQ(Sha256(reports / "report.bin"), Sha256(intoFolder));
  EXPECT_EQ(CommandOutput("stat -c %U " + Quote((reports / "report.bin").string())), "nobody\n");

  // The application gets the file pasted: it is on the clipboard, and the click went to the
  // drop point's pixel.
  const fs::path intoApp = files_.path() / "sent" / "pasted.bin";
  WriteNoise(intoApp, 1000, 5);
  dropped = DropOnPicture(0.75, 0.25, intoApp, "Drop to paste into Notepad");
  EXPECT_EQ(ReadJsonStringMember(dropped, "text", ""), "Pasted into Notepad.") << SerializeJson(dropped, false);
  const std::string uri = Xclip("-o -t text/uri-list");
  EXPECT_NE(uri.find("/BrindleClipboard/"), std::string::npos) << uri;
  EXPECT_NE(uri.find("/pasted.bin\r\n"), std::string::npos) << uri;
  // (1439, 270) within the pixels one CSS pixel of the picture covers.
  int pointerX = -1, pointerY = -1;
  const std::string location = CommandOutput("xdotool getmouselocation --shell");
  ASSERT_EQ(std::sscanf(location.c_str(), "X=%d Y=%d", &pointerX, &pointerY), 2) << location;
  EXPECT_NEAR(pointerX, 1439, 4) << location;
  EXPECT_NEAR(pointerY, 270, 4) << location;

  const fs::path onDesktop = files_.path() / "sent" / "desktop.bin";
  WriteNoise(onDesktop, 2000, 6);
  dropped = DropOnPicture(0.5, 0.75, onDesktop, "Drop to copy onto the host\u2019s desktop");
  EXPECT_EQ(ReadJsonStringMember(dropped, "text", ""), "Sent desktop.bin to the desktop.") << SerializeJson(dropped, false);
  EXPECT_EQ(Sha256(home_ / "Desktop" / "desktop.bin"), Sha256(onDesktop));

  // A folder dropped onto the desktop, which holds one of that name already: the whole tree lands
  // in one new folder beside it, the empty folder included.
  const fs::path album = files_.path() / "sent" / "Album";
  fs::create_directories(album / "inner");
  fs::create_directories(album / "empty");
  WriteNoise(album / "a.bin", 3000, 8);
  const std::string inner = "b\xc3\xa9 \xe2\x9c\x93.bin";  // sent percent-encoded in its path
  WriteNoise(album / "inner" / inner, 4000, 9);
  fs::create_directories(home_ / "Desktop" / "Album");
  dropped = DropOnPicture(0.5, 0.75, album, "Drop to copy onto the host\u2019s desktop");
  EXPECT_EQ(ReadJsonStringMember(dropped, "text", ""), "Sent Album (1) to the desktop.") << SerializeJson(dropped, false);
  EXPECT_EQ(Sha256(home_ / "Desktop" / "Album (1)" / "a.bin"), Sha256(album / "a.bin"));
  EXPECT_EQ(Sha256(home_ / "Desktop" / "Album (1)" / "inner" / inner), Sha256(album / "inner" / inner));
  EXPECT_TRUE(fs::is_directory(home_ / "Desktop" / "Album (1)" / "empty"));
  EXPECT_TRUE(fs::is_empty(home_ / "Desktop" / "Album"));

  // A file copied on the host: the page offers it, and its link is Chromium's download.
  const fs::path copied = home_ / "copied" / kCopiedName;
  WriteNoise(copied, 300 * 1024 + 1, 5);
  XclipCopyFile(home_ / "copied", kCopiedNameEncoded);
  ASSERT_TRUE(WaitUntil([&] { return ReadJsonBool(Eval("!!document.querySelector('#downloads a')"), false); }, 10s))
      << SerializeJson(Eval("brindleViewer.messages"), false);
  EXPECT_NE(ReadJsonString(Eval("document.getElementById('downloads').textContent"), "").find(kCopiedName),
            std::string::npos);
  AllowDownloads();
  Eval("document.querySelector('#downloads a').click(), true");
  ASSERT_TRUE(WaitUntil([&] { return DownloadFinished(files_.path() / "fetched", kCopiedName); }, 20s))
      << CommandOutput("ls -la " + Quote((files_.path() / "fetched").string()));
  EXPECT_EQ(Sha256(files_.path() / "fetched" / kCopiedName), Sha256(copied));
  EXPECT_EQ(ReadJsonString(Eval("brindleViewer.state"), ""), "connected");  // the page stayed
}

}  // namespace
}  // namespace brindle
