/*
 * Plays a display driver with one worker thread that answers a socket and drives an X server
 * through xrandr. With a listed device the constructor opens the socket and the thread only serves
 * it; otherwise the thread first waits for a bound device, claims the output, reloads once and
 * then serves. Serve logs each message and passes a reload request to Reload, which turns the
 * settings file into modes and places the display. The mutex guards the message log and the reload
 * time, while the flags and the counter are atomics.
 */
#include "tests/support/virtual_display_driver_standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/named_pipe_client.h"
#include "platform/setupapi/device_list.h"

namespace brindle::test {
namespace {

constexpr char kOutput[] = "DUMMY1";
constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\MTTVirtualDisplayPipe";
constexpr char16_t kSettingsPath[] = u"C:\\VirtualDisplayDriver\\vdd_settings.xml";

struct Resolution {
  int width = 0;
  int height = 0;
  int refresh = 0;
};

// The number between `open` and `close` at or after `from`; -1 when absent. `from` moves past it.
int TaggedNumber(const std::string& text, const std::string& open, const std::string& close, std::size_t& from) {
  const std::size_t begin = text.find(open, from);
  if (begin == std::string::npos) return -1;
  const std::size_t end = text.find(close, begin + open.size());
  if (end == std::string::npos) return -1;
  from = end + close.size();
  // stoi throws on text that does not begin with a number and on values outside int; both count as
  // absent. `from` has already moved past the tag by then.
  try {
    return std::stoi(text.substr(begin + open.size(), end - begin - open.size()));
  } catch (...) {
    return -1;
  }
}

// The driver's own reading of its file: the count and every resolution line.
void ParseSettings(const std::string& text, int& count, std::vector<Resolution>& resolutions) {
  std::size_t at = 0;
  // A missing count gives -1, which becomes 0, and Reload then leaves the display off.
  count = std::max(0, TaggedNumber(text, "<count>", "</count>", at));
  at = 0;
  while (true) {
    const std::size_t line = text.find("<resolution>", at);
    if (line == std::string::npos) break;
    // Moving past the found tag's first character lets the loop end even when the number tags are
    // missing and leave `at` where it is.
    at = line + 1;
    Resolution resolution;
    resolution.width = TaggedNumber(text, "<width>", "</width>", at);
    resolution.height = TaggedNumber(text, "<height>", "</height>", at);
    resolution.refresh = TaggedNumber(text, "<refresh_rate>", "</refresh_rate>", at);
    if (resolution.width > 0 && resolution.height > 0 && resolution.refresh > 0) resolutions.push_back(resolution);
  }
}

// "WxH+X+Y" of an xrandr output line: its right edge, 0 when the output is off.
int RightEdge(const std::string& line) {
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    int width = 0, height = 0, x = 0, y = 0;
    // Only a word with all four numbers counts: "1920x1080+1920+0" gives 1920 + 1920 = 3840, while
    // a bare "1920x1080" stops after two.
    if (std::sscanf(word.c_str(), "%dx%d+%d+%d", &width, &height, &x, &y) == 4) return x + width;
  }
  return 0;
}

std::string ModeName(const Resolution& resolution) {
  return "vdd_" + std::to_string(resolution.width) + "x" + std::to_string(resolution.height) + "_" +
         std::to_string(resolution.refresh);
}

// A modeline of an exact refresh, as the dummy server's test modes are made.
std::string Modeline(const Resolution& resolution) {
  const int hTotal = resolution.width + 200, vTotal = resolution.height + 30;
  char line[256];
  // The clock in MHz is refresh times both totals: 1920x1080 at 60 gives 60 * 2120 * 1110 =
  // 141192000 Hz, so about 141.192. The added half of the sixth decimal keeps the printed clock
  // from falling below the product. The other numbers are the sync start, sync end and total of
  // each axis, here 1968 2020 2120 and 1084 1089 1110.
  std::snprintf(line, sizeof line, "%s %.6f %d %d %d %d %d %d %d %d", ModeName(resolution).c_str(),
                static_cast<double>(resolution.refresh) * hTotal * vTotal / 1e6 + 5e-7, resolution.width,
                resolution.width + 48, resolution.width + 100, hTotal, resolution.height, resolution.height + 4,
                resolution.height + 9, vTotal);
  return line;
}

// The right edge of the lit outputs other than this one.
int ScreenWidthWithout(XorgDummyServer& server, const std::string& output) {
  std::istringstream query(server.Xrandr(""));
  int edge = 0;
  for (std::string line; std::getline(query, line);) {
    // The space after the name keeps "DUMMY1" from also skipping "DUMMY10".
    if (line.rfind("DUMMY", 0) != 0 || line.rfind(output + " ", 0) == 0) continue;
    edge = std::max(edge, RightEdge(line));
  }
  return edge;
}

}  // namespace

void InstallVirtualDisplayDevice() {
  const std::string folder = platform::MachineFolder("devices");
  // Opened for appending, so the devices already listed stay and each call adds one more line.
  std::ofstream(folder + "/list", std::ios::app)
      << "{4d36e968-e325-11ce-bfc1-08002be10318}\t1\t" << kOutput << "\tRoot\\MttVDD|MttVDD\tVirtual Display Driver\n";
}

// With a listed device the socket is listening before the constructor returns, so a client can
// connect at once. Without one the start happens on the thread, and Started() turns true before
// the first reload and before the socket exists. That first reload counts in Reloads() although no
// message asked for it.
VirtualDisplayDriverStandIn::VirtualDisplayDriverStandIn(XorgDummyServer& server, VirtualDisplayDriverOptions options)
    : server_(server), options_(std::move(options)) {
  if (!options_.deviceListed) {
    thread_ = std::thread([this] {
      if (!WaitForBinding()) return;
      started_ = true;
      Reload();  // a starting driver reads its settings
      if (options_.running && Listen()) Serve();
    });
    return;
  }
  InstallVirtualDisplayDevice();
  started_ = true;
  if (options_.running && Listen()) thread_ = std::thread([this] { Serve(); });
}

bool VirtualDisplayDriverStandIn::Listen() {
  socketPath_ = *platform::NamedPipeSocketPath(kPipeName);
  // A socket file left at this path would make bind fail.
  std::filesystem::remove(socketPath_);
  // SOCK_SEQPACKET keeps message boundaries, so the single recv in Serve gets one message as it
  // was sent and not a piece of a stream.
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  return bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 8) == 0;
}

// Polls the machine's device list until a "Root\MttVDD" device has a driver bound, then claims
// DUMMY1 for it; false when the stand-in stops first.
bool VirtualDisplayDriverStandIn::WaitForBinding() {
  while (!stop_) {
    bool bound = false;
    for (const platform::DeviceEntry& device : platform::ReadDeviceList()) {
      bound = bound || (device.present && !device.driverInf.empty() && platform::HasHardwareId(device, u"Root\\MttVDD"));
    }
    if (bound) {
      // The device is looked up again in the list that the update hands over, since the change
      // must be made there and not in the copy read above.
      return platform::UpdateDeviceList([](std::vector<platform::DeviceEntry>& devices) {
        for (platform::DeviceEntry& device : devices) {
          if (!device.driverInf.empty() && platform::HasHardwareId(device, u"Root\\MttVDD")) device.output = kOutput;
        }
      });
    }
    // A short sleep, as the destructor has to wait for it before the thread sees stop_.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The thread is joined before the listener is closed, because Serve polls and accepts on that
// descriptor until it sees stop_.
VirtualDisplayDriverStandIn::~VirtualDisplayDriverStandIn() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  if (!socketPath_.empty()) std::filesystem::remove(socketPath_);
}

std::vector<std::vector<std::uint8_t>> VirtualDisplayDriverStandIn::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

void VirtualDisplayDriverStandIn::Serve() {
  while (!stop_) {
    pollfd readable{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop_ while no client comes.
    if (poll(&readable, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::vector<std::uint8_t> buffer(4096);
    pollfd message{client, POLLIN, 0};
    // One message is read per connection. A client that sends nothing is dropped after 2 s, and
    // other clients wait in the listen queue meanwhile.
    if (poll(&message, 1, 2000) > 0) {
      const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
      if (got > 0) {
        buffer.resize(static_cast<std::size_t>(got));
        {
          std::lock_guard lock(mutex_);
          // Logged before it is acted on, so Messages() can show a reload request while the reload
          // is still running.
          messages_.push_back(buffer);
        }
        const std::u16string reload = u"RELOAD_DRIVER";
        // The terminating null must be sent too: 13 characters and the null make 14 * 2 = 28
        // bytes. Any other message is logged and nothing more.
        if (buffer.size() == (reload.size() + 1) * 2 && std::memcmp(buffer.data(), reload.c_str(), buffer.size()) == 0) {
          Reload();
        }
      }
    }
    // Closed after the reload has run, so a client that waits for the end of the connection also
    // waits for the display change.
    close(client);
  }
}

std::chrono::steady_clock::time_point VirtualDisplayDriverStandIn::LastReloadTime() {
  std::lock_guard lock(mutex_);
  return lastReloadTime_;
}

void VirtualDisplayDriverStandIn::Reload() {
  {
    std::lock_guard lock(mutex_);
    lastReloadTime_ = std::chrono::steady_clock::now();
  }
  // Counted on arrival: a higher Reloads() does not mean that the display has changed yet.
  ++reloads_;
  const auto path = platform::MapPathArgument(kSettingsPath);
  // Without a path or a readable file the text stays empty, which gives no modes and a count of 0:
  // the display goes off and stays off.
  std::ifstream in(path ? *path : std::string());
  std::stringstream text;
  text << in.rdbuf();
  int count = 0;
  std::vector<Resolution> resolutions;
  ParseSettings(text.str(), count, resolutions);
  // A reload takes the display away first, as the driver's restart does.
  server_.Xrandr(std::string("--output ") + kOutput + " --off");
  // A refusing driver never offers the requested size (the file's first), so no attach at that
  // size can succeed.
  const bool refuse = options_.behaviour == VirtualDisplayBehaviour::kRefuse && !resolutions.empty();
  for (const Resolution& resolution : resolutions) {
    // Refresh is left out of the comparison. With 1920x1080 at 60 first, 1920x1080 at 120 is
    // withheld as well, while 1280x720 is still offered.
    if (refuse && resolution.width == resolutions.front().width && resolution.height == resolutions.front().height) {
      continue;
    }
    server_.Xrandr("--newmode " + Modeline(resolution));
    server_.Xrandr(std::string("--addmode ") + kOutput + " " + ModeName(resolution));
  }
  // Done before the display is placed, so that ScreenWidthWithout measures the other outputs in
  // their new mode.
  if (!options_.disturbOutput.empty()) {
    server_.Xrandr("--output " + options_.disturbOutput + " --mode " + options_.disturbMode);
  }
  // With a count of 0 the modes have been added, but the display stays off.
  if (count < 1 || resolutions.empty()) return;
  const std::string mode = ModeName(resolutions.front());
  switch (options_.behaviour) {
    case VirtualDisplayBehaviour::kAttach:
      // Another output at 1920x1080+0+0 puts this one at 1920x0; with no other output lit it goes
      // to 0x0.
      server_.Xrandr(std::string("--output ") + kOutput + " --mode " + mode + " --pos " +
                     std::to_string(ScreenWidthWithout(server_, kOutput)) + "x0");
      break;
    case VirtualDisplayBehaviour::kMirror:
      server_.Xrandr(std::string("--output ") + kOutput + " --mode " + mode + " --pos 0x0");
      break;
    case VirtualDisplayBehaviour::kDetached:
    case VirtualDisplayBehaviour::kRefuse:
      break;
  }
}

}  // namespace brindle::test
