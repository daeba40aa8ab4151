// The status report over status fixtures: each line as the fixed layout prints it.
#include "app/cli/status_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/json_parser.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// Each test gets a machine root of its own, and the version file beneath it supplies the Windows
// version that the Host line prints. The report is compared as text, so a change to spacing or to
// the order of lines in the program shows up here.
class StatusReportTest : public ::testing::Test {
 protected:
  // Every test starts with a readable version. One that needs another state overwrites or removes
  // the file in its body, before it calls Report.
  void SetUp() override { SetWindowsVersion("10.0.22631"); }

  // Can be called again after SetUp: create_directories accepts a directory that exists, and
  // opening the stream truncates the old file. The temporary stream closes at the end of its
  // statement, so the text is on disk before the report reads it.
  void SetWindowsVersion(const char* version) {
    std::filesystem::create_directories(machine_.path() / "system");
    std::ofstream(machine_.path() / "system" / "windows-version") << version << "\n";
  }

  // Takes one JSON object and returns what PrintStatusReport wrote to stdout. The object check
  // comes before the capture starts, so its failure message goes to the real output and not into
  // the returned text. These are EXPECT checks because ASSERT returns without a value, which does
  // not compile in a function that returns a string.
  static std::string Report(const std::string& json) {
    const JsonValue status = ParseJson(json);
    EXPECT_TRUE(IsJsonValueObject(status)) << json;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PrintStatusReport(status, false), 0) << "the report never fails";
    return ::testing::internal::GetCapturedStdout();
  }

  test::ScopedMachineRoot machine_;
};

// The raw string keeps JSON's own escapes, so the id parses to two backslashes, a dot, one
// backslash and DISPLAY1. The name wins over the id in the report, 59.94 prints as 60Hz, and equal
// logical and pixel sizes print only once.
constexpr char kDisplay[] = R"({"id":"\\\\.\\DISPLAY1","name":"Dell U2720Q","width":2560,"height":1440,"pixelWidth":2560,"pixelHeight":1440,"refreshRate":59.94,"primary":true,"gpu":"Intel UHD 630"})";

// With a URL, a display and no error there is nothing to act on. The remoteUnlock flag goes with
// service=installed here, while the next test leaves it out and gets service=none.
TEST_F(StatusReportTest, AReadyHostPrintsNoActionsAndNoHelp) {
  // The current and available versions are equal, so the Version line offers no update. No driver
  // field is given, which prints as vdd=none.
  const std::string report = Report(std::string(R"({"name":"studio","url":"https://studio.tail1.ts.net:7443",)") +
                                    R"("update":{"current":"1.4.0","available":"1.4.0"},"codecs":["h264","h265"],)" +
                                    R"("remoteUnlock":true,"direct":{"enabled":false},"displays":[)" + kDisplay +
                                    R"(],"connections":0})");
  // Comparing the whole text also fixes the order of the lines and proves that nothing follows
  // Sessions, which the substring checks of the table below cannot do.
  EXPECT_EQ(report,
            "Device:   studio\n"
            "Version:  1.4.0\n"
            "Host:     Windows 10.0.22631 (x64), service=installed, codecs=h264,h265, vdd=none\n"
            "Status:   Ready\n"
            "URL:      https://studio.tail1.ts.net:7443\n"
            "Direct:   disabled\n"
            "Displays:\n"
            "  - Dell U2720Q (2560x1440, 60Hz, primary, Intel UHD 630)\n"
            "Sessions: none\n");
}

// Two causes hold at once, a network error and an empty display list, and both are listed in that
// order. Without an update object the Version line is left out altogether, while a missing name
// falls back to "This PC".
TEST_F(StatusReportTest, ANotReadyHostListsItsActionsAndTheHelpPage) {
  SetWindowsVersion("");
  // The file is absent here, not just empty, and the Host line still prints with "unknown" in
  // place of the version.
  std::filesystem::remove(machine_.path() / "system" / "windows-version");
  const std::string report = Report(R"({"networkError":"Tailscale is not running.","displays":[]})");
  EXPECT_EQ(report,
            "Device:   This PC\n"
            "Host:     Windows unknown (x64), service=none, codecs=none, vdd=none\n"
            "Status:   Action required\n"
            "URL:      (unavailable)\n"
            "Direct:   disabled\n"
            "Displays: none\n"
            "Sessions: none\n"
            "\n"
            "Action required:\n"
            "  - Tailscale is not running.\n"
            "  - No active display detected. Connect or enable a display to share this PC.\n"
            "\n"
            "Help:     https://www.brindle.invalid/SKILL.md\n");
}

// Both lists hold substrings of the report. A text that ends in a newline also pins the end of its
// line: "(port 7444)\n" would not match if anything followed the port.
struct LineCase {
  const char* what;
  std::string status;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST_F(StatusReportTest, EachFactPrintsAsItsLineSays) {
  // Begins with a comma and leaves the object open, so a case puts it after its last field and
  // closes with a brace. It gives the case an active display, which keeps the display action out
  // of the report.
  const std::string display = std::string(",\"displays\":[") + kDisplay + "]";
  // Some rows turn on a detail of the input. A query name "Token" is matched whatever its case and
  // printed in lower case, and the parameter after it survives. A displays value that is a string
  // counts as no displays. Two sessions relayed through fra give a single hint. The exit code
  // 3221225477 is above 2147483647, so it must not pass through a signed 32-bit integer. An empty
  // exit time drops the " @ " part.
  const std::vector<LineCase> cases = {
      {"Direct listening without a URL is ready",
       R"({"direct":{"enabled":true,"listening":true,"port":7450,"urls":["http://192.168.1.5:7450/?token=0123456789abcdef0123456789abcdef","http://10.0.0.2:7450/?Token=x&next=1"]})" +
           display + "}",
       {"Status:   Ready\n", "Direct:   enabled (port 7450)\n  - http://192.168.1.5:7450/?token=<redacted>\n"
                             "  - http://10.0.0.2:7450/?token=<redacted>&next=1\n"},
       {"0123456789abcdef", "Action required", "Help:"}},
      {"Direct enabled without listening falls back to enabled and no error",
       R"({"direct":{"enabled":true}})",
       {"Direct:   enabled (port 7444)\n"},
       {}},
      {"a Direct bind error becomes the action",
       R"({"direct":{"enabled":true,"error":"Could not bind Direct Network port 7444"},"networkError":"Tailscale is off")" +
           display + "}",
       {"Status:   Action required\n", "\nAction required:\n  - Could not bind Direct Network port 7444\n"},
       {"Tailscale is off"}},
      {"no displays",
       R"({"url":"https://a:7443","displays":"none"})",
       {"Displays: none\n", "  - No active display detected. Connect or enable a display to share this PC.\n"},
       {}},
      {"relayed sessions give one hint with each region once",
       R"json({"url":"https://a:7443","sessions":[{"networkPath":"relay:fra","width":1920,"height":1080,"fps":59.6,"encoder":"h264 (x264)","capture":"dxgi","colorConvert":"gpu","connectionState":"connected","iceState":"checking","framesEncoded":1200},{"networkPath":"relay:fra"},{"direct":true,"codec":"h265"}])json" +
           display + "}",
       {"Sessions:\n  - 1920x1080, 60fps, h264 (x264), dxgi, gpu, relay:fra, connected, ice=checking, frames=1200\n"
        "  - relay:fra\n  - h265, direct\n",
        "\nHints:\n  - Active session is relayed via DERP (fra). Run `tailscale netcheck` and check proxy bypass "
        "(Tailscale app, 100.64.0.0/10, fd7a:115c:a1e0::/48), IPv6, or router UPnP/NAT-PMP.\n",
        "\nHelp:     https://www.brindle.invalid/SKILL.md\n"},
       {"Action required"}},
      {"a relay without a region",
       R"({"url":"https://a:7443","sessions":[{"networkPath":"relay:"},{"id":"ab12"},{}])" + display + "}",
       {"  - Active session is relayed via DERP. Run", "  - relay:\n  - ab12\n  - active\n"},
       {"DERP ("}},
      {"pixel sizes differ",
       R"({"url":"https://a:7443","displays":[{"id":"\\\\.\\DISPLAY2","width":1920,"height":1080,"pixelWidth":3840,"pixelHeight":2160,"isVirtual":true,"hdr":true},{}]})",
       {"  - \\\\.\\DISPLAY2 (1920x1080, 3840x2160 px, virtual, HDR)\n  - Display\n"},
       {}},
      {"an available update",
       R"({"url":"https://a:7443","update":{"currentVersion":"1.4.0","available":"1.5.0"})" + display + "}",
       {"Version:  1.4.0 (1.5.0 available; run `brindle update`)\n"},
       {}},
      {"the last child exit with its time, as the JSON holds it",
       R"({"url":"https://a:7443","lastServiceChildExitCode":3221225477,"lastServiceChildExitAt":"2026-12-19T10:00:00Z","virtualDisplayDriverInstalled":true)" +
           display + "}",
       {"vdd=installed, lastChildExit=3221225477 @ 2026-12-19T10:00:00Z\n"},
       {}},
      {"the last child exit without a time",
       R"({"url":"https://a:7443","lastServiceChildExitCode":1,"lastServiceChildExitAt":"")" + display + "}",
       {"lastChildExit=1\n"},
       {" @ "}},
      {"a count of connections without session details",
       R"({"url":"https://a:7443","connections":2,"lastSessionError":"Encoder failed")" + display + "}",
       {"Sessions: 2\n", "LastError: Encoder failed\n"},
       {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = Report(c.status);
    // The full report goes into the message, since a missing substring alone does not show what
    // was printed instead.
    for (const std::string& text : c.present) EXPECT_NE(report.find(text), std::string::npos) << text << "\n---\n" << report;
    for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text << "\n---\n" << report;
  }
}

// Covers a valid version, text that is no version and a missing file. The last two give the same
// "unknown", so a caller cannot tell them apart.
TEST_F(StatusReportTest, TheWindowsVersionComesFromTheSystem) {
  EXPECT_EQ(GetWindowsVersionString(), "10.0.22631");
  SetWindowsVersion("garbage");
  EXPECT_EQ(GetWindowsVersionString(), "unknown");
  std::filesystem::remove(machine_.path() / "system" / "windows-version");
  EXPECT_EQ(GetWindowsVersionString(), "unknown") << "the call is absent";
}

}  // namespace
}  // namespace brindle
