// The browser's input records: binary InputMessage (little-endian, one per data-channel message)
// and JsonInputMessage texts.
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "session/input/input_injection.h"
#include "session/input/input_injector.h"

namespace brindle {
namespace {

constexpr std::size_t kMaxJsonInputBytes = 8192;
constexpr double kBinaryFractionScale = 65535.0;

enum BinaryType : std::uint8_t {
  kPointerMove = 1,
  kButtonDown = 2,
  kButtonUp = 3,
  kWheel = 4,
  kKeyDown = 5,
  kKeyUp = 6,
};
// Byte 0 is the type. A move has x and y at 2 and its sequence at 6; a button record has the
// button at 2, the position at 3 and the sequence at 7; a wheel record has flags at 2, the
// position at 3 and two floats at 7 and 11. A key record has the name's length at 3 and the name
// from 4.
constexpr std::size_t kMoveLength = 10;
constexpr std::size_t kButtonLength = 11;
constexpr std::size_t kWheelLength = 15;
constexpr std::size_t kKeyHeaderLength = 4;
constexpr std::uint8_t kWheelMovesFirst = 0x02;  // flags bit 1

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  // Widened before shifting, since a byte promoted to int would run into the sign bit at a shift
  // of 24.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
float F32(const std::uint8_t* p) {
  const std::uint32_t bits = U32(p);
  float value;
  // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
  // forbid.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void MoveToBinary(InputInjector& injector, const std::uint8_t* xy) {
  // 0 is the display's first pixel and 65535 gives exactly 1.0, its last.
  MoveToDisplay(injector, U16(xy) / kBinaryFractionScale, U16(xy + 2) / kBinaryFractionScale);
}

void HandleBinaryRecord(InputInjector& injector, const std::uint8_t* data, std::size_t length) {
  // Reads the first byte unchecked: HandleBinaryInput has already refused an empty record.
  switch (data[0]) {
    case kPointerMove:
      // The length is tested first, so the sequence is read only from a record that has it.
      if (length != kMoveLength || !AcceptSequence(injector, U32(data + 6), true)) return;
      MoveToBinary(injector, data + 2);
      return;
    case kButtonDown:
    case kButtonUp:
      // A bad button is refused before AcceptSequence, so a malformed record cannot advance the
      // newest number.
      if (length != kButtonLength || data[2] >= kBrowserButtons) return;
      if (!AcceptSequence(injector, U32(data + 7), false)) return;
      // The move precedes the button change, so that the click lands at the record's own position.
      MoveToBinary(injector, data + 3);
      SetMouseButton(injector, data[2], data[0] == kButtonDown);
      return;
    case kWheel: {
      if (length != kWheelLength) return;
      const float dx = F32(data + 7);
      const float dy = F32(data + 11);
      // A NaN would pass through the clamp in WheelDelta, and converting it to an integer is
      // undefined.
      if (!std::isfinite(dx) || !std::isfinite(dy)) return;
      if (data[2] & kWheelMovesFirst) MoveToBinary(injector, data + 3);
      SendWheel(injector, dx, dy);
      return;
    }
    case kKeyDown:
    case kKeyUp: {
      if (length < kKeyHeaderLength) return;
      const std::size_t n = data[3];
      // The length must match exactly: "KeyA" needs 4 + 4 = 8 bytes. A name is 1 to 255 bytes, as
      // its length is a single byte.
      if (n < 1 || length != kKeyHeaderLength + n) return;
      SetKey(injector, std::string_view(reinterpret_cast<const char*>(data + kKeyHeaderLength), n),
             data[0] == kKeyDown);
      return;
    }
    default:
      return;
  }
}

// The text as UTF-16, or nothing at all for invalid UTF-8.
bool StrictUtf16(std::string_view text, std::u16string& wide) {
  wide.clear();
  // MultiByteToWideChar treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  // The first call only counts the UTF-16 units; the second fills the buffer and must produce the
  // same count.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) == needed;
}

// Each UTF-16 unit as a Unicode key down and up; a pair's halves go one after the other.
void TypeText(InputInjector& injector, std::string_view text) {
  std::u16string wide;
  if (!StrictUtf16(text, wide)) return;
  for (const char16_t unit : wide) {
    // Down and up go in one SendInput call, so no other input comes between them. The virtual key
    // stays 0, as KEYEVENTF_UNICODE requires, and keysDown is not touched because nothing remains
    // held.
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = unit;
      input.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInputs(injector, 2, inputs);
  }
}

// "seq" as an integer: below 1 none (0), else its low 32 bits.
std::uint32_t JsonSequence(JsonRef record) {
  const std::int64_t seq = ReadJsonInt64MemberOrZero(record, "seq");
  // 4294967301 becomes 5. An exact multiple of 2^32 becomes 0, which AcceptSequence takes as no
  // number.
  return seq < 1 ? 0 : static_cast<std::uint32_t>(seq);
}

void MoveToJson(InputInjector& injector, JsonRef x, JsonRef y) {
  MoveToDisplay(injector, ReadJsonDouble(x, 0.0), ReadJsonDouble(y, 0.0));
}

void HandlePointerRecord(InputInjector& injector, JsonRef record, bool wheel) {
  const JsonRef x = FindJsonMember(record, "x");
  const JsonRef y = FindJsonMember(record, "y");
  // Without a numeric position the whole record is dropped, including its button or wheel part.
  if (!IsJsonNumber(x) || !IsJsonNumber(y)) return;
  if (wheel) {
    // Wheel records move the pointer first and take no part in the sequence rule.
    MoveToJson(injector, x, y);
    SendWheel(injector, ReadJsonDoubleMember(record, "dx", 0.0), ReadJsonDoubleMember(record, "dy", 0.0));
    return;
  }
  const std::string action = ReadJsonStringMember(record, "action", "");
  const bool button = action == "down" || action == "up";
  std::int64_t number = 0;
  if (button) {
    number = ReadJsonInt64Member(record, "button", 0);
    // Checked as a 64-bit value, before the cast to int below could bring a large number into
    // range.
    if (number < 0 || number >= kBrowserButtons) return;
  }
  if (!AcceptSequence(injector, JsonSequence(record), action == "move")) return;
  MoveToJson(injector, x, y);
  if (button) SetMouseButton(injector, static_cast<int>(number), action == "down");
}

void HandleJsonRecord(InputInjector& injector, JsonRef record) {
  const std::string type = ReadJsonStringMember(record, "type", "");
  if (type == "key") {
    const std::string action = ReadJsonStringMember(record, "action", "");
    if (action != "down" && action != "up") return;
    SetKey(injector, ReadJsonStringMember(record, "code", ""), action == "down");
  } else if (type == "text") {
    TypeText(injector, ReadJsonStringMember(record, "text", ""));
  } else if (type == "pointer" || type == "wheel") {
    HandlePointerRecord(injector, record, type == "wheel");
  }
}

}  // namespace

void HandleBinaryInput(InputInjector& injector, const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  std::lock_guard lock(injector.mutex);
  ReattachInputDesktop(injector, false);
  HandleBinaryRecord(injector, data, length);
}

void HandleJsonInput(InputInjector& injector, std::string_view text) {
  if (text.empty() || text.size() > kMaxJsonInputBytes) return;
  // Parsed before the lock is taken, so a long text does not hold up the other threads that need
  // the injector.
  const JsonValue record = ParseJson(text);
  if (!IsJsonValueObject(record)) return;
  std::lock_guard lock(injector.mutex);
  ReattachInputDesktop(injector, false);
  HandleJsonRecord(injector, record);
}

}  // namespace brindle
