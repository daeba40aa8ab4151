/*
 * Builds the virtual display driver's settings as XML text and puts them in place as a whole file.
 * The text goes to a uniquely named temporary file beside the target, is flushed and closed, and
 * is then renamed over the old settings. A reader therefore finds either the old or the new
 * content at the final name, not a half-written file. Failures before the rename leave the old
 * settings untouched.
 */
#include "capture/virtual_display/vdd_settings_xml.h"

#include <algorithm>

#include "foundation/file_system.h"
#include "platform/combase/combase_guid.h"
#include "platform/kernel32/file_durability.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kMaxMonitors = 4;
constexpr int kDefaultRefreshHz = 60;
constexpr int kMinRefreshHz = 24;
constexpr int kMaxRefreshHz = 480;
constexpr DWORD kMaxWriteBytes = 1 << 20;  // one write at most
// Reported both when the folder is unusable and when the temporary file can't be created.
constexpr char kCannotWrite[] = "Cannot write C:\\VirtualDisplayDriver\\vdd_settings.xml (permission denied)";

struct Resolution {
  int width;
  int height;
};
constexpr Resolution kFixedResolutions[] = {{1280, 720},  {1600, 900},  {1920, 1080}, {1920, 1200}, {2560, 1440},
                                            {2560, 1600}, {3000, 2000}, {3440, 1440}, {3840, 2160}};

std::string ResolutionLine(int width, int height, int refresh) {
  return "    <resolution><width>" + std::to_string(width) + "</width><height>" + std::to_string(height) +
         "</height><refresh_rate>" + std::to_string(refresh) + "</refresh_rate></resolution>\n";
}

// Takes an ordered list of pairs rather than a map because an element may repeat, as
// g_refresh_rate does. Values are inserted without XML escaping, so they must not contain markup
// characters.
std::string Section(const char* name, std::initializer_list<std::pair<const char*, const char*>> elements) {
  std::string text = std::string("  <") + name + ">\n";
  for (const auto& [element, value] : elements) {
    text += std::string("    <") + element + ">" + value + "</" + element + ">\n";
  }
  return text + "  </" + name + ">\n";
}

// A name no one can have planted in advance.
std::u16string TemporaryPath() {
  GUID guid{};
  CoCreateGuid(&guid);
  // The GUID's text form takes 38 characters with its braces, plus the terminating NUL.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return std::u16string(kVddSettingsPath) + u"." + std::u16string(text) + u".tmp";
}

bool WriteAll(HANDLE file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, kMaxWriteBytes));
    DWORD written = 0;
    // A successful write of 0 bytes counts as failure, since `done` would not advance and the loop
    // would never end.
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  // Flushed before the caller renames the file, so the final name does not point at data still
  // held in the cache.
  return FlushFileBuffers(file) != FALSE;
}

bool Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

// An out-of-range rate falls back to the default, not to the nearest bound: 500 gives 60, not 480.
int ClampVddRefreshRate(int hz) { return hz >= kMinRefreshHz && hz <= kMaxRefreshHz ? hz : kDefaultRefreshHz; }

std::string BuildVddSettingsXml(int count, int width, int height, int refresh) {
  std::string text = "<?xml version='1.0' encoding='utf-8'?>\n<vdd_settings>\n  <monitors>\n";
  // The count is held to 0 through 4, so 7 becomes 4 and -1 becomes 0.
  text += "    <count>" + std::to_string(std::clamp(count, 0, kMaxMonitors)) + "</count>\n  </monitors>\n";
  text += Section("gpu", {{"friendlyname", "default"}});
  text += Section("global", {{"g_refresh_rate", "60"}, {"g_refresh_rate", "90"}, {"g_refresh_rate", "120"}});
  text += "  <resolutions>\n";
  // The requested mode comes before the fixed ones and is left out when either side is too small.
  // A request for 1920x1080 at 144 adds that line while the fixed 60 Hz line for the same size
  // stays.
  if (width >= 640 && height >= 480) text += ResolutionLine(width, height, ClampVddRefreshRate(refresh));
  for (const Resolution& fixed : kFixedResolutions) text += ResolutionLine(fixed.width, fixed.height, 60);
  text += "  </resolutions>\n";
  text += Section("logging", {{"SendLogsThroughPipe", "true"}, {"logging", "false"}, {"debuglogging", "false"}});
  text += Section("colour", {{"SDR10bit", "false"}, {"HDRPlus", "false"}, {"ColourFormat", "RGB"}});
  text += Section("cursor", {{"HardwareCursor", "true"},
                             {"CursorMaxX", "128"},
                             {"CursorMaxY", "128"},
                             {"AlphaCursorSupport", "true"}});
  text += Section("iddcx", {{"D3D12SwapChain", "true"}, {"VirtualI2c", "false"}, {"StaticDesktopReencodeFrameCount", "0"}});
  return text + "</vdd_settings>\n";
}

bool WriteVddSettingsXml(int count, int width, int height, std::string* error, int refresh) {
  // The reparse check follows creation so that it also covers a folder that already existed; one
  // that redirects elsewhere is refused.
  if (!CreateDirectories(kVddSettingsFolder) || IsReparsePoint(kVddSettingsFolder)) return Fail(error, kCannotWrite);
  const std::string text = BuildVddSettingsXml(count, width, height, refresh);
  const std::u16string temporary = TemporaryPath();
  // CREATE_NEW never opens what is already there, a planted link included.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(error, kCannotWrite);
  const bool written = WriteAll(file, text);
  // The file was opened without sharing, so the handle must be closed before the delete or rename
  // below can work.
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temporary.c_str());
    return Fail(error, "Failed to flush vdd_settings.xml");
  }
  // The rename replaces a link at the file's name itself, never its target.
  if (!MoveFileExW(temporary.c_str(), kVddSettingsPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Each call uses a new temporary name, so without this every failed rename would leave another
    // file behind.
    DeleteFileW(temporary.c_str());
    return Fail(error, "Could not replace vdd_settings.xml");
  }
  return true;
}

}  // namespace brindle
