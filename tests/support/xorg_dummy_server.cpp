#include "tests/support/xorg_dummy_server.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

// 256 MB of video memory holds a 7680 x 4320 screen of 32-bit pixels (the dummy driver refuses a
// screen larger than its memory); the wide sync ranges let every test mode through. DUMMY0 starts
// the server with the driver's default modes; DUMMY1 to DUMMY15 use the monitor "plain", which
// has none, so that they list exactly the modes a test gives them.
constexpr char kConfig[] = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
@OUTPUT_MONITORS@EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-500.0
EndSection
Section "Monitor"
  Identifier "plain"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-500.0
  Option "DefaultModes" "false"
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 4320
  EndSubSection
EndSection
)";

// A modeline whose totals make the refresh an exact number of hertz: the dot clock is the
// refresh times the totals.
std::string OutputMonitors() {
  std::string lines;
  for (int output = 1; output < 16; ++output) {
    lines += "  Option \"monitor-DUMMY" + std::to_string(output) + "\" \"plain\"\n";
  }
  return lines;
}

// The blanking is kept off the reduced-blanking pattern, which the server refuses for these
// monitors.
std::string Modeline(const DummyMode& mode) {
  const int hTotal = mode.width + 200;
  const int vTotal = mode.height + 30;
  const double clockMhz = static_cast<double>(mode.refreshHz) * hTotal * vTotal / 1e6;
  char line[256];
  std::snprintf(line, sizeof line, "%s %.6f %d %d %d %d %d %d %d %d", DummyModeName(mode).c_str(), clockMhz + 5e-7,
                mode.width, mode.width + 48, mode.width + 100, hTotal, mode.height, mode.height + 4, mode.height + 9,
                vTotal);
  return line;
}

}  // namespace

std::string DummyModeName(const DummyMode& mode) {
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "_" + std::to_string(mode.refreshHz);
}

XorgDummyServer::XorgDummyServer() {
  const auto config = folder_.path() / "xorg.conf";
  std::string text = kConfig;
  text.replace(text.find("@OUTPUT_MONITORS@"), std::string("@OUTPUT_MONITORS@").size(), OutputMonitors());
  std::ofstream(config) << text;
  std::filesystem::create_directories(folder_.path() / "xorg.conf.d");
  displayName_ = StartDisplayServer("Xorg",
                                    {"-config", config.string(), "-configdir", (folder_.path() / "xorg.conf.d").string(),
                                     "-logfile", (folder_.path() / "xorg.log").string(), "-novtswitch", "-sharevts",
                                     "-nolisten", "tcp", "-noreset"},
                                    process_);
}

XorgDummyServer::~XorgDummyServer() { StopDisplayServer(process_); }

std::string XorgDummyServer::Xrandr(const std::string& arguments) const {
  // --current: a probe would hand DUMMY1 and up the driver's whole mode list once they are lit,
  // and Windows lists a monitor's modes without probing it again.
  return CommandOutput("xrandr -d " + displayName_ + " --current " + arguments);
}

bool XorgDummyServer::ShowOutput(const std::string& output, const std::vector<DummyMode>& modes, bool alone) {
  if (!started() || modes.empty()) return false;
  for (const DummyMode& mode : modes) {
    Xrandr("--newmode " + Modeline(mode));
    if (!Xrandr("--addmode " + output + " " + DummyModeName(mode)).empty()) return false;
  }
  std::string others;
  if (alone) {
    std::istringstream query(Xrandr(""));
    for (std::string line; std::getline(query, line);) {
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind("DUMMY", 0) == 0 && name != output && line.find(" connected") != std::string::npos) {
        others += " --output " + name + " --off";
      }
    }
  }
  // Right of the lit outputs: xrandr places it there with --right-of the first lit one is not
  // enough for several, so the position is the screen's current width.
  std::string position = "0";
  if (!alone) {
    const std::string query = Xrandr("");
    const auto current = query.find("current ");
    if (current != std::string::npos) position = std::to_string(std::stoi(query.substr(current + 8)));
  }
  return Xrandr("--output " + output + " --mode " + DummyModeName(modes.front()) + " --pos " + position + "x0" +
                (alone ? " --primary" : "") + others)
      .empty();
}

std::string XorgDummyServer::CurrentMode(const std::string& output) const {
  std::istringstream query(Xrandr(""));
  bool inOutput = false;
  std::string mode;
  for (std::string line; std::getline(query, line);) {
    if (!line.empty() && line[0] != ' ') {
      inOutput = line.rfind(output + " ", 0) == 0;
      continue;
    }
    if (!inOutput) continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    // Each line is a mode name and its rates; the current rate carries a '*'.
    if (line.find('*') != std::string::npos) mode = name;
  }
  return mode;
}

std::string XorgDummyServer::ListedMonitor(const std::string& output) const {
  // "<n>: +*DUMMY1 1920/508x1080/286+1920+0  DUMMY1"
  std::istringstream list(Xrandr("--listmonitors"));
  for (std::string line; std::getline(list, line);) {
    if (line.size() < output.size() || line.compare(line.size() - output.size(), output.size(), output) != 0) continue;
    int width = 0, height = 0, x = 0, y = 0, mmWidth = 0, mmHeight = 0;
    const auto geometry = line.find_first_of("0123456789", line.find(' ', line.find(':') + 2));
    if (std::sscanf(line.c_str() + geometry, "%d/%dx%d/%d+%d+%d", &width, &mmWidth, &height, &mmHeight, &x, &y) == 6) {
      return output + " " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
             std::to_string(y);
    }
  }
  return "";
}

}  // namespace brindle::test
