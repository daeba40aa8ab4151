/*
 * Turns the machine model's encoder list into TransformDescription values and keeps two pieces of
 * process-wide state: counters per friendly name and a replaceable delay function.
 * HardwareEncodersOf reads the list again at every call, so an edited list counts from the next
 * call on. Counters are keyed by the name in UTF-8, so transforms that share a name share one
 * entry. Each piece of state has its own mutex, taken inside the functions that use it.
 */
#include "platform/mftransform/transform_model.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/user32/display_topology.h"

namespace brindle::platform {
namespace {

// Base 0 lets the prefix choose the radix: "66,0x64,010" gives 66, 100 and 8. An item that is no
// number becomes 0 instead of being dropped, and empty text gives an empty list.
std::vector<std::uint32_t> NumberList(const std::string& text) {
  std::vector<std::uint32_t> numbers;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    numbers.push_back(static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 0)));
  }
  return numbers;
}

// Unknown keys are ignored, and a repeated key overwrites the earlier value.
void ApplyOption(TransformDescription& description, const std::string& key, const std::string& value) {
  const long number = std::strtol(value.c_str(), nullptr, 0);
  if (key == "profiles") description.profiles = NumberList(value);
  if (key == "provides") description.providesSamples = number != 0;
  if (key == "cbsize") description.cbSize = static_cast<std::uint32_t>(number);
  if (key == "streamids") {
    const auto ids = NumberList(value);
    // Any count other than two turns reporting off and leaves both ids as they were.
    description.reportsStreamIds = ids.size() == 2;
    if (ids.size() == 2) {
      description.inputStreamId = ids[0];
      description.outputStreamId = ids[1];
    }
  }
  if (key == "delayms") description.delayMs = static_cast<int>(number);
  if (key == "lag") description.lagFrames = static_cast<int>(number);
  if (key == "failcreate") description.failCreate = number != 0;
  if (key == "failprobe") description.failProbe = number != 0;
  if (key == "failencode") description.failEncodeAt = static_cast<int>(number);
  if (key == "streamchange") description.streamChange = number != 0;
  if (key == "errorat") description.errorAt = static_cast<int>(number);
  // Parsed again as 64 bits because long has 32 on Windows, which would cap a shift at about 214
  // seconds.
  if (key == "timeshift") description.timeShift = std::strtoll(value.c_str(), nullptr, 0);
  if (key == "silentafter") description.silentAfter = static_cast<int>(number);
}

// Fails, leaving the description untouched, unless five words are present and the first is
// "encoder".
bool ParseEncoderLine(const std::string& line, TransformDescription& description) {
  std::istringstream fields(line);
  std::string kind, luid, codec, library, mode;
  if (!(fields >> kind >> luid >> codec >> library >> mode) || kind != "encoder") return false;
  description.hardware = true;
  description.adapter = LUID{static_cast<DWORD>(std::strtoul(luid.c_str(), nullptr, 0)), 0};
  description.codec = codec == "hevc" ? VideoCodec::kHevc : VideoCodec::kH264;
  description.x265 = library == "x265";
  description.async = mode == "async";
  for (std::string field; fields >> field;) {
    const auto equals = field.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = field.substr(0, equals);
    // Extraction stops at spaces, so the name takes the rest of the line: "name=Foo MFT lag=2"
    // yields "Foo MFT lag=2". Options must therefore come before it.
    if (key == "name") {
      std::string rest;
      std::getline(fields, rest);
      description.friendlyName = Utf8ToUtf16(field.substr(equals + 1) + rest);
      break;
    }
    ApplyOption(description, key, field.substr(equals + 1));
  }
  return true;
}

struct CounterTable {
  std::mutex mutex;
  std::map<std::string, TransformCounters> byName;
};

// Built at first use; callers hold the mutex while they touch byName.
CounterTable& Counters() {
  static CounterTable table;
  return table;
}

struct DelaySeam {
  std::mutex mutex;
  std::function<void(int)> delay;
};

DelaySeam& Delay() {
  static DelaySeam seam;
  return seam;
}

}  // namespace

TransformDescription SystemH264Encoder() {
  TransformDescription description;
  description.friendlyName = u"H264 Encoder MFT";
  return description;
}

std::vector<TransformDescription> HardwareEncodersOf(const LUID& adapter) {
  std::vector<TransformDescription> listed;
  // A missing file ends the loop at once and gives an empty list.
  std::ifstream in(MachineRootPath() + "/media/encoders");
  for (std::string line; std::getline(in, line);) {
    TransformDescription description;
    if (ParseEncoderLine(line, description) && SameLuid(description.adapter, adapter)) listed.push_back(description);
  }
  return listed;
}

TransformCounters CountersOf(const std::string& friendlyName) {
  std::lock_guard lock(Counters().mutex);
  auto it = Counters().byName.find(friendlyName);
  // Uses find because operator[] would add an entry for a name merely asked about.
  return it == Counters().byName.end() ? TransformCounters{} : it->second;
}

void ResetTransformCounters() {
  std::lock_guard lock(Counters().mutex);
  Counters().byName.clear();
}

int CountCreation(const std::u16string& friendlyName) {
  std::lock_guard lock(Counters().mutex);
  TransformCounters& counters = Counters().byName[Utf16ToUtf8(friendlyName)];
  // Writes restart with each instance, while creations and encodes keep adding up.
  counters.lastWrites.clear();
  return ++counters.creations;
}

void CountEncode(const std::u16string& friendlyName) {
  std::lock_guard lock(Counters().mutex);
  ++Counters().byName[Utf16ToUtf8(friendlyName)].encodes;
}

void RecordCodecWrite(const std::u16string& friendlyName, const CodecApiWrite& write) {
  std::lock_guard lock(Counters().mutex);
  Counters().byName[Utf16ToUtf8(friendlyName)].lastWrites.push_back(write);
}

void RecordOutputProfile(const std::u16string& friendlyName, std::uint32_t profile) {
  std::lock_guard lock(Counters().mutex);
  Counters().byName[Utf16ToUtf8(friendlyName)].lastOutputProfile = profile;
}

void SetTransformDelaySeam(std::function<void(int delayMs)> delay) {
  std::lock_guard lock(Delay().mutex);
  Delay().delay = std::move(delay);
}

void ApplyTransformDelay(int delayMs) {
  std::function<void(int)> delay;
  {
    std::lock_guard lock(Delay().mutex);
    // Copied so the call runs without the lock: a long delay holds up no other thread, and the
    // function may itself replace the seam without deadlock.
    delay = Delay().delay;
  }
  if (delay) {
    delay(delayMs);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
}

}  // namespace brindle::platform
