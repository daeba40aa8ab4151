// The whole system: Brindle.exe in a network namespace of its own with an X server, the
// Tailscale stand-in and a TLS proxy in Tailscale's place; headless Chromium in a second
// namespace joined to the first by a veth pair, as a tailnet device would be. The browser opens
// sessions through the proxy and through the Direct Network listener's passcode link, uses the
// control channel and the session routes, and ends sessions by DELETE, by closing its page, by
// dying and by taking the control direction. The web client itself signs in with the passcode,
// hears the host's PulseAudio sink and sends keys, buttons and the wheel to an X client of the
// test's own.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "platform/advapi32/service_registry.h"
#include "platform/windows.h"
#include "tests/e2e/board_picture.h"
#include "tests/e2e/browser_page.h"
#include "tests/rtc/command_output.h"
#include "tests/support/display_fixture.h"
#include "tests/support/focused_window.h"
#include "tests/support/piped_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kHostAddress[] = "100.64.90.1";
constexpr char kBrowserAddress[] = "100.64.90.2";
constexpr char kTailnetName[] = "host-e2e.tail0000.ts.net";
constexpr char kPasscode[] = "0123456789abcdef0123456789abcdef";
constexpr int kDirectPort = 7444;

using test::Succeeds;
using test::WaitUntil;

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::string Curl(const std::string& arguments) { return CommandOutput("curl -s --max-time 10 " + arguments); }

JsonValue LoopbackStatus() { return ParseJson(Curl("http://127.0.0.1:17581/api/status")); }

std::size_t SessionCount() { return GetJsonSize(GetJsonMember(LoopbackStatus(), "sessions")); }

std::string TailscaleStatusJson() {
  return std::string(R"({"Version":"1.66.4","BackendState":"Running","TailscaleIPs":[")") + kHostAddress +
         R"("],"Self":{"ID":"nSelf","HostName":"host-e2e","DNSName":")" + kTailnetName +
         R"(.","OS":"windows","TailscaleIPs":[")" + kHostAddress +
         R"("],"Online":true},"MagicDNSSuffix":"tail0000.ts.net","CertDomains":[")" + kTailnetName +
         R"("],"Peer":{"nodekey:b":{"ID":"nBrowser","HostName":"browser","DNSName":"browser.tail0000.ts.net.",)"
         R"("OS":"linux","TailscaleIPs":[")" + kBrowserAddress + R"("],"CurAddr":"","Relay":"fra","Online":true,"Active":true}}})";
}

// An X client of the test's own: a window over the whole screen with the keyboard focus, which
// keeps every key and button event it receives as "press 38", "release 5" and so on.
class XRecorder {
 public:
  explicit XRecorder(const std::string& displayName)
      : window_(displayName, 1920, 1080, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask) {}
  bool ok() const { return window_.ok(); }

  // True once `wanted` are among the events seen, in this order (other events may come between).
  bool Saw(const std::vector<std::string>& wanted, std::chrono::seconds limit = 10s) {
    return WaitUntil([&] {
      Drain();
      std::size_t next = 0;
      for (const std::string& event : seen_) {
        if (next < wanted.size() && event == wanted[next]) ++next;
      }
      return next == wanted.size();
    }, limit);
  }
  std::string Seen() const {
    std::string text;
    for (const std::string& event : seen_) text += event + "; ";
    return text;
  }
  void Pointer(int& x, int& y) const { window_.Pointer(x, y); }

 private:
  void Drain() {
    Display* display = window_.display();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        seen_.push_back((event.type == KeyPress ? "press " : "release ") + std::to_string(event.xkey.keycode));
      } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        seen_.push_back((event.type == ButtonPress ? "button " : "button-up ") + std::to_string(event.xbutton.button));
      }
    }
  }

  test::FocusedWindow window_;
  std::vector<std::string> seen_;
};

// The strongest frequency of the page's received sound (WebAudio analyser on the remote track),
// with its level in dB; {"hz": -1} before the track exists.
constexpr char kPeakFrequencyScript[] = R"((async () => {
  const video = document.getElementById('screen');
  const track = video.srcObject && video.srcObject.getAudioTracks()[0];
  if (!track) return {hz: -1, db: -200};
  if (!window.testAnalyser) {
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 8192;
    context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
    await context.resume();
    window.testAnalyser = analyser;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const analyser = window.testAnalyser;
  const bins = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(bins);
  let best = 1;
  for (let i = 2; i < bins.length; ++i) if (bins[i] > bins[best]) best = i;
  return {hz: best * analyser.context.sampleRate / analyser.fftSize, db: bins[best]};
})())";

// The page's own arithmetic: records byte for byte, the picture inside its letterbox, the host's
// control texts. Gives the list of failed checks.
constexpr char kClientArithmeticScript[] = R"((async () => {
  const records = await import('/js/input_records.js');
  const fit = await import('/js/video_fit.js');
  const control = await import('/js/control_messages.js');
  const probe = await import('/js/latency_probe.js');
  const hex = (buffer) => buffer === null ? 'null' : [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
  const failed = [];
  const check = (name, actual, expected) => {
    if (JSON.stringify(actual) !== JSON.stringify(expected)) failed.push(`${name}: ${JSON.stringify(actual)}`);
  };
  check('move', hex(records.moveRecord(1, 0.5, 0x01020304)), '0100ffff008004030201');
  check('move clamped', hex(records.moveRecord(-3, NaN, 1)), '01000000000001000000');
  check('button', hex(records.buttonRecord(true, 4, 0, 1, 7)), '0200040000ffff07000000');
  check('button up', hex(records.buttonRecord(false, 0, 0, 0, 0)).slice(0, 2), '03');
  check('wheel', hex(records.wheelRecord(0, 120, 0, 0, true)), '04000200000000000000000000f042');
  check('key', hex(records.keyRecord(true, 'KeyA')), '050000044b657941');
  check('key up', hex(records.keyRecord(false, 'Enter')).slice(0, 8), '06000005');
  check('key not ASCII', hex(records.keyRecord(true, 'Kéy')), 'null');
  check('key empty', hex(records.keyRecord(true, '')), 'null');
  check('lines', records.wheelPixels({deltaMode: 1, deltaX: 0, deltaY: 3}), {dx: 0, dy: 120});
  const picture = fit.fittedPicture({left: 0, top: 0, width: 1000, height: 500}, 1920, 1080);
  check('picture', [Math.round(picture.left * 100), Math.round(picture.width * 100), picture.top, picture.height], [5556, 88889, 0, 500]);
  const edge = fit.pictureFraction(picture.left + picture.width - 1e-9, 250, picture);
  check('right edge', [edge.x.toFixed(6), edge.y, edge.inside], ['1.000000', 0.5, true]);
  check('letterbox', fit.pictureFraction(20, 250, picture).inside, false);
  check('tall', fit.fittedPicture({left: 10, top: 0, width: 400, height: 800}, 1920, 1080).top.toFixed(3), '287.500');
  check('no video yet', fit.fittedPicture({left: 1, top: 2, width: 3, height: 4}, 0, 0), {left: 1, top: 2, width: 3, height: 4});
  check('direction', control.parseControlMessage('direction-switched').type, 'direction-switched');
  check('sas', control.parseControlMessage('{"type":"sas-result","ok":false}'), {type: 'sas-result', ok: false});
  check('garbage', control.parseControlMessage('{"type":').type, 'unknown');
  check('update', control.describeUpdate({state: 'downloading', progress: 0.5}), 'Host update downloading (50 %).');
  check('idle', control.describeUpdate({state: 'idle'}), '');
  // A stripe drawn as the host's program draws it, read back through a canvas.
  const canvas = document.createElement('canvas');
  canvas.width = (probe.kCells + 2) * probe.kCellSize;
  canvas.height = probe.kCellSize;
  const context = canvas.getContext('2d');
  const drawStripe = (ms) => {
    probe.stripeBits(ms).forEach((bit, cell) => {
      context.fillStyle = bit ? '#f0f0f0' : '#101010';
      context.fillRect(cell * probe.kCellSize, 0, probe.kCellSize, probe.kCellSize);
    });
    return context.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  for (const ms of [0, 1, 0x80000001, 0xffffffff, 1734567890123 % 4294967296]) {
    check(`stripe ${ms}`, probe.decodeStripe(drawStripe(ms), canvas.width), ms >>> 0);
  }
  const damaged = drawStripe(123456);
  damaged[(probe.kCellSize / 2) * canvas.width * 4 + 12 * probe.kCellSize * 4 + probe.kCellSize * 2] ^= 0xff;
  damaged[(probe.kCellSize / 2) * canvas.width * 4 + 12 * probe.kCellSize * 4 + probe.kCellSize * 2 + 1] ^= 0xff;
  damaged[(probe.kCellSize / 2) * canvas.width * 4 + 12 * probe.kCellSize * 4 + probe.kCellSize * 2 + 2] ^= 0xff;
  check('stripe damaged', probe.decodeStripe(damaged, canvas.width), null);
  return failed;
})())";

// A 1 kHz tone into the default sink for a minute: 48 samples are exactly one period at 48 kHz.
constexpr char kToneCommand[] =
    "python3 -c \"import math,sys;p=b''.join(int(9000*math.sin(2*math.pi*i/48)).to_bytes(2,'little',signed=True)*2 "
    "for i in range(48));sys.stdout.buffer.write(p*60000)\" | pacat --raw --format=s16le --rate=48000 --channels=2";

class WholeSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "python3", "openssl", "curl", "Xvfb"}) {
      if (!Succeeds(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " missing";
    }
    // The host's namespace is this process's own: its 127.0.0.1:17581 meets no other run.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace (not root)";
    const std::string id = std::to_string(getpid() % 100000);
    netns_ = "brws" + id;
    hostLink_ = "brwh" + id;
    const std::string& hostLink = hostLink_;
    const std::string browserLink = "brwb" + id;
    const std::string in = "ip netns exec " + netns_ + " ";
    ASSERT_TRUE(Succeeds("ip link set lo up") && Succeeds("ip netns add " + netns_) &&
                Succeeds("ip link add " + hostLink + " type veth peer name " + browserLink) &&
                Succeeds("ip link set " + browserLink + " netns " + netns_) &&
                Succeeds("ip addr add " + std::string(kHostAddress) + "/24 dev " + hostLink) &&
                Succeeds("ip link set " + hostLink + " up") &&
                Succeeds(in + "ip addr add " + kBrowserAddress + "/24 dev " + browserLink) &&
                Succeeds(in + "ip link set " + browserLink + " up") && Succeeds(in + "ip link set lo up"));
    // Started inside the namespace: its abstract socket is the one every X client here reaches.
    // From any other namespace ":N" means the file socket, which the newest server of that number
    // anywhere on the machine owns.
    xvfb_.emplace(ScreenOptions());
    ASSERT_TRUE(xvfb_->started());
    ASSERT_TRUE(pulse_.started());
    display_.emplace("DISPLAY", xvfb_->displayName());

    // Tailscale: its command-line program and, in its service's place, the TLS proxy.
    const fs::path tailscale = machine_.path() / "C" / "Program Files" / "Tailscale";
    fs::create_directories(tailscale);
    fs::copy_file(test::BinDir() / "brindle_tailscale_standin", tailscale / "tailscale.exe");
    fs::create_directories(machine_.path() / "tailscale-standin");
    std::ofstream(machine_.path() / "tailscale-standin" / "status") << TailscaleStatusJson();
    const fs::path work = work_.path();
    ASSERT_TRUE(Succeeds("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" +
                    std::string(kTailnetName) + " -addext subjectAltName=DNS:" + kTailnetName + " -keyout " +
                    Quote(work / "key.pem") + " -out " + Quote(work / "cert.pem")));
    proxy_.emplace(std::vector<std::string>{"python3", (test::SourceDir() / "tests/e2e/remote_session/tls_proxy.py").string(),
                                            kHostAddress, (work / "cert.pem").string(), (work / "key.pem").string()});
    ASSERT_EQ(proxy_->ReadLine(), "ready");
    ASSERT_TRUE(platform::RegisterService(u"Tailscale"));
    ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", static_cast<DWORD>(proxy_->pid())));

    // Brindle.exe beside a copy of Web with the test's page.
    PrepareMachine();
    fs::copy_file(test::BinDir() / "Brindle.exe", work / "Brindle.exe");
    fs::copy(test::BinDir() / "Web", work / "Web", fs::copy_options::recursive);
    fs::copy_file(test::SourceDir() / "tests/e2e/remote_session/e2e.html", work / "Web" / "e2e.html");
    const fs::path settings = machine_.path() / "C" / "ProgramData" / "Brindle";
    fs::create_directories(settings);
    std::ofstream(settings / "settings.json") << R"({"directNetwork":{"enabled":true,"port":)" << kDirectPort
                                              << R"(,"token":")" << kPasscode << R"("}})";
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    host_.emplace(std::vector<std::string>{(work / "Brindle.exe").string(), "--host"});
    // Up once the tailnet refresh has run and the X server's monitor is listed.
    ASSERT_TRUE(WaitUntil([] {
      const JsonValue status = LoopbackStatus();
      return ReadJsonStringMember(status, "url", "") != "" && GetJsonSize(GetJsonMember(status, "displays")) > 0;
    }, 20s)) << SerializeJson(LoopbackStatus(), false);
  }

  // What a test sets in the machine model before the host starts.
  virtual void PrepareMachine() {}
  // The X server's screen.
  virtual test::XvfbOptions ScreenOptions() const { return {}; }

  void TearDown() override {
    browser_.reset();
    if (stopEvent_ != nullptr) {
      SetEvent(stopEvent_);
      if (host_) {
        const bool ended = WaitUntil([&] { return waitpid(host_->pid(), nullptr, WNOHANG) != 0; }, 10s);
        EXPECT_TRUE(ended) << "the host did not stop";
      }
      CloseHandle(stopEvent_);
    }
    host_.reset();
    proxy_.reset();
    if (!netns_.empty()) Succeeds("ip netns del " + netns_);
  }

  // Opens the web client through the passcode link and waits until its session is connected.
  void OpenWebClient(test::BrowserPage& browser) {
    const std::string direct = "http://" + std::string(kHostAddress) + ":" + std::to_string(kDirectPort);
    ASSERT_TRUE(HasJsonValue(browser.Command("open", direct + "/?token=" + kPasscode)));
    ASSERT_TRUE(WaitUntil([&] { return ViewerConnected(browser); }, 30s))
        << SerializeJson(browser.Eval("({state: brindleViewer.state, errors: brindleViewer.errors})"), false);
  }
  static bool ViewerConnected(test::BrowserPage& browser) {
    return ReadJsonBool(browser.Eval("typeof brindleViewer === 'object' && brindleViewer.state === 'connected' &&"
                                     " brindleViewer.session.channelOpen"), false);
  }

  test::BrowserPage& StartBrowser() {
    browser_.reset();
    browser_.emplace(netns_, work_.path() / ("profile" + std::to_string(++browsers_)),
                     std::string("MAP ") + kTailnetName + " " + kHostAddress);
    return *browser_;
  }

  // Opens a session from the page and waits until it is connected with its control channel.
  std::string OpenSession(test::BrowserPage& browser) {
    const JsonValue started = browser.Eval("startSession()");
    EXPECT_EQ(ReadJsonInt64Member(started, "status", 0), 200) << SerializeJson(started, false);
    EXPECT_EQ(SerializeJson(GetJsonMember(started, "keys"), false), R"(["sessionID","sdp"])");
    EXPECT_TRUE(WaitUntil([&] {
      const JsonValue state = browser.Eval("state()");
      return ReadJsonStringMember(state, "connection", "") == "connected" && ReadJsonBoolMember(state, "channelOpen", false);
    }, 30s)) << SerializeJson(browser.Eval("state()"), false);
    return ReadJsonStringMember(started, "sessionID", "");
  }

  // The page's picture once it shows the colour board (tests/support/colour_board.h), or the last
  // one it showed.
  static JsonValue WaitForTheBoard(test::BrowserPage& browser) {
    const std::string script = test::BoardPictureScript();
    JsonValue picture;
    EXPECT_TRUE(WaitUntil([&] {
      picture = browser.Eval(script);
      return test::PictureShowsTheBoard(picture, 24);
    }, 40s)) << SerializeJson(picture, false);
    return picture;
  }

  // The control-channel texts the page has received.
  static std::string Messages(test::BrowserPage& browser) { return SerializeJson(GetJsonMember(browser.Eval("state()"), "messages"), false); }

  // Ctrl+Alt+Del: answered true only while the service's event exists.
  void CheckSas(test::BrowserPage& browser) {
    HANDLE sas = CreateEventW(nullptr, FALSE, FALSE, u"Global\\Brindle.SendSAS");
    browser.Eval(R"(send('{"type":"sas"}'))");
    EXPECT_TRUE(WaitUntil([&] { return Messages(browser).find(R"(\"ok\":true)") != std::string::npos; }, 10s))
        << Messages(browser);
    EXPECT_EQ(WaitForSingleObject(sas, 0), WAIT_OBJECT_0);
    CloseHandle(sas);
    std::this_thread::sleep_for(600ms);  // past the 500 ms throttle
    browser.Eval(R"(send('{"type":"sas"}'))");
    EXPECT_TRUE(WaitUntil([&] { return Messages(browser).find(R"(\"ok\":false)") != std::string::npos; }, 10s))
        << Messages(browser);
  }

  void CheckSessionRoutes(test::BrowserPage& browser, const std::string& id, bool direct) {
    const std::string base = "'/api/sessions/" + id;
    const JsonValue stats = browser.Eval("api('GET', " + base + "/stats')");
    EXPECT_EQ(ReadJsonInt64Member(stats, "status", 0), 200);
    EXPECT_NE(ReadJsonStringMember(stats, "text", "").find("\"encoderImplementation\""), std::string::npos);
    EXPECT_EQ(ReadJsonInt64Member(browser.Eval("api('POST', " + base + "/stream', {fps: 60, showCursor: false})"), "status", 0), 200);
    // The capture pipeline opens the display asked for and answers once it streams it.
    const JsonValue display = browser.Eval("api('POST', " + base + "/display', {displayId: 'DISPLAY1'})");
    EXPECT_EQ(ReadJsonInt64Member(display, "status", 0), 200) << SerializeJson(display, false);
    EXPECT_EQ(ReadJsonStringMember(display, "text", ""), "{}");

    const JsonValue status = LoopbackStatus();
    JsonRef sessions = GetJsonMember(status, "sessions");
    ASSERT_EQ(GetJsonSize(sessions), 1u) << SerializeJson(status, false);
    JsonRef entry = JsonRef(sessions->elements[0].get());
    EXPECT_EQ(ReadJsonStringMember(entry, "id", ""), id);
    EXPECT_EQ(ReadJsonBoolMember(entry, "direct", !direct), direct);
    EXPECT_EQ(ReadJsonStringMember(entry, "connectionState", ""), "connected");
    EXPECT_EQ(ReadJsonInt64Member(status, "connections", 0), 1);
  }

  void DeleteSession(test::BrowserPage& browser, const std::string& id) {
    const JsonValue deleted = browser.Eval("api('DELETE', '/api/sessions/" + id + "')");
    EXPECT_EQ(ReadJsonInt64Member(deleted, "status", 0), 200);
    EXPECT_EQ(ReadJsonStringMember(deleted, "text", ""), "{}");
    EXPECT_EQ(SessionCount(), 0u);
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir work_;
  std::optional<test::XvfbServer> xvfb_;
  test::PulseServer pulse_;  // before the host: its sound capture records this daemon's default sink
  std::optional<test::ScopedVariable> display_;
  std::string netns_, hostLink_;
  std::optional<test::PipedProcess> proxy_, host_;
  std::optional<test::BrowserPage> browser_;
  HANDLE stopEvent_ = nullptr;
  int browsers_ = 0;
};

TEST_F(WholeSystemTest, SessionsThroughTheTailnetProxyAndTheDirectListener) {
  const std::string page = std::string("https://") + kTailnetName + ":7443/e2e.html";
  test::BrowserPage& browser = StartBrowser();
  ASSERT_TRUE(browser.Open(page));
  const std::string id = OpenSession(browser);
  ASSERT_EQ(id.size(), 36u);
  CheckSas(browser);
  CheckSessionRoutes(browser, id, false);
  // The same session from another tailnet address (this machine's own, through the proxy).
  const std::string other = Curl("-k --resolve " + std::string(kTailnetName) + ":7443:" + kHostAddress + " https://" +
                                 kTailnetName + ":7443/api/sessions/" + id + "/stats");
  EXPECT_EQ(ReadJsonStringMember(ParseJson(other), "error", ""), "Session closed") << other;
  DeleteSession(browser, id);

  // Direct Network: the passcode link logs the browser in, then the same page opens a session.
  const std::string direct = "http://" + std::string(kHostAddress) + ":" + std::to_string(kDirectPort);
  ASSERT_TRUE(browser.Command("open", direct + "/?token=" + kPasscode).get() != nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ReadJsonBool(browser.EvalWhileLoading("document.readyState === 'complete'"), false); }, 20s));
  ASSERT_TRUE(browser.Open(direct + "/e2e.html"));
  const std::string directId = OpenSession(browser);
  CheckSas(browser);
  CheckSessionRoutes(browser, directId, true);
  DeleteSession(browser, directId);

  // A local offer is refused.
  const std::string local = Curl("-X POST -H 'Origin: http://127.0.0.1:17581' -H 'Content-Type: application/json' "
                                 "-d '{}' http://127.0.0.1:17581/api/offer");
  EXPECT_EQ(ReadJsonStringMember(ParseJson(local), "error", ""), "Open Brindle from another tailnet device") << local;
}

TEST_F(WholeSystemTest, SessionsEndWithTheirPageTheirBrowserAndTheControlDirection) {
  const std::string page = std::string("https://") + kTailnetName + ":7443/e2e.html";
  {
    test::BrowserPage& browser = StartBrowser();
    ASSERT_TRUE(browser.Open(page));
    OpenSession(browser);
    ASSERT_EQ(SessionCount(), 1u);
    // The control direction: the client's own host takes it, the page hears it first.
    const JsonValue switched = browser.Eval("api('POST', '/api/control-state')");
    EXPECT_EQ(ReadJsonStringMember(switched, "text", ""), R"({"viewing":false})");
    EXPECT_TRUE(WaitUntil([&] { return Messages(browser).find("direction-switched") != std::string::npos; }, 5s))
        << Messages(browser);
    EXPECT_EQ(SessionCount(), 0u);

    OpenSession(browser);
    ASSERT_EQ(SessionCount(), 1u);
    browser.Close();  // the page goes: consent expires within 30 s and the next poll reaps it
    EXPECT_TRUE(WaitUntil([] { return SessionCount() == 0; }, 45s));
  }
  test::BrowserPage& browser = StartBrowser();
  ASSERT_TRUE(browser.Open(page));
  OpenSession(browser);
  ASSERT_EQ(SessionCount(), 1u);
  browser.Kill();
  EXPECT_TRUE(WaitUntil([] { return SessionCount() == 0; }, 45s));
}

TEST_F(WholeSystemTest, TheWebClientSignsInHearsTheHostAndTypesPointsAndScrolls) {
  XRecorder recorder(xvfb_->displayName());
  ASSERT_TRUE(recorder.ok());
  test::PipedProcess tone({"sh", "-c", kToneCommand});
  const std::string direct = "http://" + std::string(kHostAddress) + ":" + std::to_string(kDirectPort);
  test::BrowserPage& browser = StartBrowser();
  ASSERT_TRUE(HasJsonValue(browser.Command("open", direct + "/")));
  // Without the cookie the page asks for the passcode and shows the host's own answers.
  ASSERT_TRUE(WaitUntil([&] {
    // The new target starts on about:blank.
    return ReadJsonBool(browser.EvalWhileLoading("document.readyState === 'complete' && !!document.getElementById('signin') &&"
                                     " !document.getElementById('signin').hidden"), false);
  }, 20s));
  const auto submit = [&](const std::string& passcode) {
    browser.Eval("document.getElementById('passcode').value = '" + passcode +
                 "'; document.getElementById('signin-form').requestSubmit(); true");
  };
  submit("not-the-passcode");
  EXPECT_TRUE(WaitUntil([&] {
    return ReadJsonString(browser.Eval("document.getElementById('signin-error').textContent"), "") == "Incorrect passcode.";
  }, 10s));
  submit(kPasscode);
  ASSERT_TRUE(WaitUntil([&] {
    return ReadJsonBool(browser.Eval("brindleViewer.state === 'connected' && brindleViewer.session.channelOpen"), false);
  }, 30s)) << SerializeJson(browser.Eval("({state: brindleViewer.state, errors: brindleViewer.errors})"), false);
  EXPECT_EQ(SessionCount(), 1u);
  EXPECT_EQ(SerializeJson(browser.Eval(kClientArithmeticScript), false), "[]");
  // The screen arrives as decoded video.
  JsonValue picture;
  EXPECT_TRUE(WaitUntil([&] {
    picture = browser.Eval("(() => { const v = document.getElementById('screen'); return {w: v.videoWidth, h: v.videoHeight}; })()");
    return ReadJsonInt64Member(picture, "w", 0) > 0 && ReadJsonInt64Member(picture, "h", 0) > 0;
  }, 20s)) << SerializeJson(picture, false);
  std::printf("picture %s\n", SerializeJson(picture, false).c_str());

  // Keys by KeyboardEvent.code: KeyA is keycode 38 on the X server, ShiftLeft 50.
  const auto key = [&](const char* type, const char* code, const char* name, int virtualKey) {
    browser.Cdp("Input.dispatchKeyEvent", std::string(R"({"type":")") + type + R"(","code":")" + code + R"(","key":")" +
                                              name + R"(","windowsVirtualKeyCode":)" + std::to_string(virtualKey) + "}");
  };
  key("keyDown", "KeyA", "a", 65);
  key("keyUp", "KeyA", "a", 65);
  EXPECT_TRUE(recorder.Saw({"press 38", "release 38"})) << recorder.Seen();

  // The middle of the shown picture is the middle of the screen; a click and one wheel notch down.
  const JsonValue middle = browser.Eval(
      "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
      " return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()");
  const std::string at = R"("x":)" + std::to_string(ReadJsonDoubleMember(middle, "x", 0)) + R"(,"y":)" +
                         std::to_string(ReadJsonDoubleMember(middle, "y", 0));
  browser.Cdp("Input.dispatchMouseEvent", R"({"type":"mouseMoved",)" + at + "}");
  browser.Cdp("Input.dispatchMouseEvent", R"({"type":"mousePressed","button":"left","clickCount":1,)" + at + "}");
  browser.Cdp("Input.dispatchMouseEvent", R"({"type":"mouseReleased","button":"left","clickCount":1,)" + at + "}");
  browser.Cdp("Input.dispatchMouseEvent", R"({"type":"mouseWheel","deltaX":0,"deltaY":120,)" + at + "}");
  EXPECT_TRUE(recorder.Saw({"button 1", "button-up 1", "button 5", "button-up 5"})) << recorder.Seen();
  int x = 0, y = 0;
  recorder.Pointer(x, y);
  EXPECT_NEAR(x, 960, 2);
  EXPECT_NEAR(y, 540, 2);

  // A finger's tap is the main button.
  browser.Cdp("Input.dispatchTouchEvent", R"({"type":"touchStart","touchPoints":[{)" + at + "}]}");
  browser.Cdp("Input.dispatchTouchEvent", R"({"type":"touchEnd","touchPoints":[]})");
  EXPECT_TRUE(recorder.Saw({"button 5", "button 1", "button-up 1"})) << recorder.Seen();

  // A key still held when the page loses the focus is let go.
  key("rawKeyDown", "ShiftLeft", "Shift", 16);
  browser.Eval("window.dispatchEvent(new Event('blur')); true");
  EXPECT_TRUE(recorder.Saw({"press 50", "release 50"})) << recorder.Seen();

  // The tone in the host's sink reaches the page as Opus.
  JsonValue peak;
  const bool heard = WaitUntil([&] {
    peak = browser.Eval(kPeakFrequencyScript);
    return std::abs(ReadJsonDoubleMember(peak, "hz", 0) - 1000) <= 25 && ReadJsonDoubleMember(peak, "db", -200) > -60;
  }, 20s);
  EXPECT_TRUE(heard) << SerializeJson(peak, false);
  std::printf("heard %s\n", SerializeJson(peak, false).c_str());

  // Ctrl+Alt+Del without the service's event: the page says so.
  browser.Eval("document.getElementById('sas').click(); true");
  EXPECT_TRUE(WaitUntil([&] {
    return ReadJsonString(browser.Eval("document.getElementById('message').textContent"), "").find("Ctrl+Alt+Del is not available") == 0;
  }, 10s));

  // Closing the page deletes its session.
  const auto closed = Clock::now();
  browser.Close();
  EXPECT_TRUE(WaitUntil([] { return SessionCount() == 0; }, 45s));
  std::printf("session gone %lld ms after the page closed\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count()));

  // A browser without the cookie from the same address (the right passcode above cleared its
  // count): five wrong passcodes within a minute, and the host's refusal reaches the form as it stands.
  test::BrowserPage& second = StartBrowser();
  ASSERT_TRUE(HasJsonValue(second.Command("open", direct + "/")));
  ASSERT_TRUE(WaitUntil([&] {
    return ReadJsonBool(second.EvalWhileLoading("document.readyState === 'complete' && !!document.getElementById('signin') &&"
                                    " !document.getElementById('signin').hidden"), false);
  }, 20s));
  const auto error = [&] { return ReadJsonString(second.Eval("document.getElementById('signin-error').textContent"), ""); };
  for (int attempt = 0; attempt < 5; ++attempt) {
    second.Eval("document.getElementById('signin-error').textContent = ''; true");
    second.Eval("document.getElementById('passcode').value = 'wrong'; document.getElementById('signin-form').requestSubmit(); true");
    EXPECT_TRUE(WaitUntil([&] { return error() == "Incorrect passcode."; }, 10s)) << attempt << ": " << error();
  }
  second.Eval(std::string("document.getElementById('passcode').value = '") + kPasscode +
              "'; document.getElementById('signin-form').requestSubmit(); true");
  EXPECT_TRUE(WaitUntil([&] { return error() == "Too many failed attempts. Try again in a minute."; }, 10s)) << error();
}

// The live session's picture: what a drawing client paints is what the page decodes, at the
// session's size within the level Chromium offers, with the real capture and encoder names.
TEST_F(WholeSystemTest, TheWebClientShowsWhatAClientDrawsAndAnswersAKeyframeRequest) {
  test::ColourBoard board(xvfb_->displayName(), 1920, 1080);
  ASSERT_TRUE(board.ok());
  test::BrowserPage& browser = StartBrowser();
  OpenWebClient(browser);
  const std::string script = test::BoardPictureScript();
  const JsonValue picture = WaitForTheBoard(browser);

  // Moving content keeps frames coming.
  const std::int64_t frames = ReadJsonInt64Member(picture, "frames", 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadJsonInt64Member(browser.Eval(script), "frames", 0) >= frames + 5; }, 20s));
  EXPECT_GT(board.moves(), 0);

  // Chromium offers level 3.1 (profile-level-id ..1f): at most 3,600 macroblocks a picture.
  const std::string offer = ReadJsonString(browser.Eval("brindleViewer.session.pc.localDescription.sdp"), "");
  EXPECT_NE(offer.find("profile-level-id=42e01f"), std::string::npos) << offer;
  const JsonValue status = LoopbackStatus();
  JsonRef sessions = GetJsonMember(status, "sessions");
  ASSERT_EQ(GetJsonSize(sessions), 1u) << SerializeJson(status, false);
  JsonRef session = JsonRef(sessions->elements[0].get());
  const std::int64_t width = ReadJsonInt64Member(picture, "w", 0), height = ReadJsonInt64Member(picture, "h", 0);
  EXPECT_EQ(ReadJsonInt64Member(session, "width", 0), width);
  EXPECT_EQ(ReadJsonInt64Member(session, "height", 0), height);
  EXPECT_LE(((width + 15) / 16) * ((height + 15) / 16), 3600);
  EXPECT_NEAR(static_cast<double>(width) / static_cast<double>(std::max<std::int64_t>(height, 1)), 16.0 / 9.0,
              0.05 * 16.0 / 9.0);
  EXPECT_EQ(ReadJsonStringMember(session, "encoder", ""), "h264_mf_software");
  EXPECT_EQ(ReadJsonStringMember(session, "capture", ""), "dxgi");
  EXPECT_EQ(ReadJsonStringMember(session, "colorConvert", ""), "hlsl_bt709");

  // The page asks for a key frame and decodes one more.
  const std::int64_t keyFrames = ReadJsonInt64Member(browser.Eval(script), "keyFrames", -1);
  ASSERT_GE(keyFrames, 1);
  browser.Eval("brindleViewer.session.send('request-keyframe'); true");
  EXPECT_TRUE(WaitUntil([&] { return ReadJsonInt64Member(browser.Eval(script), "keyFrames", -1) > keyFrames; }, 20s));
  std::printf("picture %s\n", SerializeJson(browser.Eval(script), false).c_str());
}


TEST_F(WholeSystemTest, TheWebClientReconnectsWhenTheNetworkComesBack) {
  test::BrowserPage& browser = StartBrowser();
  OpenWebClient(browser);
  const std::string first = ReadJsonString(browser.Eval("brindleViewer.sessionId()"), "");
  ASSERT_EQ(first.size(), 36u);
  // The link goes down long enough for the browser to call the transport lost.
  ASSERT_TRUE(Succeeds("ip link set " + hostLink_ + " down"));
  const bool lost = WaitUntil([&] { return ReadJsonString(browser.Eval("brindleViewer.state"), "") == "reconnecting"; }, 30s);
  std::this_thread::sleep_for(8s);  // past the page's grace for a transport that may still recover
  ASSERT_TRUE(Succeeds("ip link set " + hostLink_ + " up"));
  ASSERT_TRUE(lost) << ReadJsonString(browser.Eval("brindleViewer.state"), "");
  // Back with a new session; the old one is gone from the host.
  EXPECT_TRUE(WaitUntil([&] {
    return ViewerConnected(browser) && ReadJsonString(browser.Eval("brindleViewer.sessionId()"), first) != first;
  }, 60s)) << SerializeJson(browser.Eval("({state: brindleViewer.state, errors: brindleViewer.errors})"), false);
  EXPECT_TRUE(WaitUntil([] { return SessionCount() == 1; }, 45s)) << SessionCount();
}

// The host's display list as a machine with two outputs side by side reports it, over one X
// screen as wide as both.
class TwoOutputsTest : public WholeSystemTest {
 protected:
  test::XvfbOptions ScreenOptions() const override { return {.width = 3840, .height = 1080}; }
  void PrepareMachine() override {
    test::WriteDisplayFixture({"adapter 0x10 8086 0 Adapter", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
                               "output \\\\.\\DISPLAY2 1920 0 3840 1080 1 1 0 60 96 0"});
  }
};

TEST_F(TwoOutputsTest, TheWebClientListsBothOutputsAndAsksTheHostToSwitch) {
  // The board's left half is the first output, its right half the second.
  test::ColourBoard board(xvfb_->displayName(), 3840, 1080);
  ASSERT_TRUE(board.ok());
  test::BrowserPage& browser = StartBrowser();
  OpenWebClient(browser);
  const std::string script = test::BoardPictureScript();
  // The first quadrant middle of the picture shows the top-left quadrant of the board on
  // DISPLAY1 and the top-right one on DISPLAY2.
  const auto shows = [&](const std::string& display) {
    const JsonValue picture = browser.Eval(script);
    JsonRef colours = GetJsonMember(picture, "colours");
    return GetJsonSize(colours) > 0 &&
           test::ColourBoard::Shows(display == "DISPLAY1" ? 0 : 1,
                                    static_cast<unsigned long>(ReadJsonInt64(JsonRef(colours->elements[0].get()), -1)), 24);
  };
  const JsonValue options = browser.Eval("[...document.getElementById('display').options].map((o) => o.value)");
  ASSERT_EQ(GetJsonSize(options), 2u) << SerializeJson(options, false);
  const std::string current = ReadJsonString(browser.Eval("document.getElementById('display').value"), "");
  const std::string other = ReadJsonString(
      browser.Eval("[...document.getElementById('display').options].map((o) => o.value).find((v) => v !== '" + current +
                   "')"),
      "");
  EXPECT_TRUE(WaitUntil([&] { return shows(current); }, 40s)) << current << SerializeJson(browser.Eval(script), false);
  browser.Eval("(() => { const select = document.getElementById('display');"
               " select.selectedIndex = 1 - select.selectedIndex; select.dispatchEvent(new Event('change')); return true; })()");
  // The host's pipeline opens the other output; the session goes on and the page follows it.
  EXPECT_TRUE(WaitUntil([&] {
    return ReadJsonString(browser.Eval("document.getElementById('message').textContent"), "") == "Display switched.";
  }, 10s)) << ReadJsonString(browser.Eval("document.getElementById('message').textContent"), "");
  EXPECT_TRUE(ViewerConnected(browser));
  EXPECT_NE(other, current);
  EXPECT_EQ(ReadJsonString(browser.Eval("brindleViewer.session.settings.displayId"), ""), other);
  EXPECT_EQ(ReadJsonString(browser.Eval("document.getElementById('display').value"), ""), other);
  EXPECT_TRUE(WaitUntil([&] { return shows(other); }, 20s)) << other << SerializeJson(browser.Eval(script), false);
}

// The X display's adapter (LUID 0xB1D0) with a hardware H.265 encoder of the machine model.
class HevcEncoderTest : public WholeSystemTest {
 protected:
  void PrepareMachine() override {
    fs::create_directories(machine_.path() / "media");
    std::ofstream(machine_.path() / "media" / "encoders") << "encoder 0xB1D0 hevc x265 async name=Model HEVC\n";
  }
};

// The host's probe finds the transform working, so the status offers H.265 first; Chromium here
// decodes no H.265 and its session streams H.264 all the same.
TEST_F(HevcEncoderTest, TheStatusOffersH265AndAnH264BrowserStillSeesTheDesktop) {
  JsonValue status;
  EXPECT_TRUE(WaitUntil([&] {
    status = LoopbackStatus();
    return SerializeJson(GetJsonMember(status, "codecs"), false) == R"(["H265","H264"])";
  }, 30s)) << SerializeJson(GetJsonMember(status, "codecs"), false);
  test::ColourBoard board(xvfb_->displayName(), 1920, 1080);
  ASSERT_TRUE(board.ok());
  test::BrowserPage& browser = StartBrowser();
  OpenWebClient(browser);
  WaitForTheBoard(browser);
  status = LoopbackStatus();
  JsonRef sessions = GetJsonMember(status, "sessions");
  ASSERT_EQ(GetJsonSize(sessions), 1u) << SerializeJson(status, false);
  EXPECT_EQ(ReadJsonStringMember(JsonRef(sessions->elements[0].get()), "encoder", ""), "h264_mf_software");
}

}  // namespace
}  // namespace brindle
