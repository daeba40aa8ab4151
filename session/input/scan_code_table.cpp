/*
 * Finds the scan-code byte for a KeyboardEvent.code name. Letters, digits, numpad digits and
 * function keys are worked out from the name's pattern, and the remaining keys come from a linear
 * search of a list. Zero means no such key at each stage, so no entry may use it as a code. The
 * extended flag shares the byte with the code, and SendScanKey separates them again.
 */
#include "session/input/scan_code_table.h"

#include <array>

namespace brindle {
namespace {

// Tells apart keys with the same base code, such as Enter and NumpadEnter, both 0x1C.
constexpr std::uint8_t E(std::uint8_t code) { return code | kExtendedScanBit; }

// Set-1 codes of A..Z, 1..9 then 0, Numpad 0..9.
constexpr std::array<std::uint8_t, 26> kLetterCodes = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit itself, so Numpad0 comes first. Without the extended bit 0x52 is Numpad0;
// with it, Insert.
constexpr std::array<std::uint8_t, 10> kNumpadDigitCodes = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                            0x4C, 0x4D, 0x47, 0x48, 0x49};

struct NamedKey {
  std::string_view name;
  std::uint8_t code;
};

// The first match wins, so a name should appear once. Codes may repeat: Backslash and IntlHash are
// both 0x2B and therefore share one held bit in the injector.
constexpr NamedKey kNamedKeys[] = {
    {"Escape", 0x01},          {"Minus", 0x0C},           {"Equal", 0x0D},          {"Backspace", 0x0E},
    {"Tab", 0x0F},             {"BracketLeft", 0x1A},     {"BracketRight", 0x1B},   {"Enter", 0x1C},
    {"ControlLeft", 0x1D},     {"Semicolon", 0x27},       {"Quote", 0x28},          {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},       {"Backslash", 0x2B},       {"IntlHash", 0x2B},       {"Comma", 0x33},
    {"Period", 0x34},          {"Slash", 0x35},           {"ShiftRight", 0x36},     {"NumpadMultiply", 0x37},
    {"AltLeft", 0x38},         {"Space", 0x39},           {"CapsLock", 0x3A},       {"Pause", 0x45},
    {"ScrollLock", 0x46},      {"NumpadSubtract", 0x4A},  {"NumpadAdd", 0x4E},      {"NumpadDecimal", 0x53},
    {"IntlBackslash", 0x56},   {"NumpadEqual", 0x59},     {"IntlRo", 0x73},         {"IntlYen", 0x7D},
    {"NumpadComma", 0x7E},     {"NumpadEnter", E(0x1C)},  {"ControlRight", E(0x1D)}, {"NumpadDivide", E(0x35)},
    {"PrintScreen", E(0x37)},  {"AltRight", E(0x38)},     {"NumLock", E(0x45)},     {"Home", E(0x47)},
    {"ArrowUp", E(0x48)},      {"PageUp", E(0x49)},       {"ArrowLeft", E(0x4B)},   {"ArrowRight", E(0x4D)},
    {"End", E(0x4F)},          {"ArrowDown", E(0x50)},    {"PageDown", E(0x51)},    {"Insert", E(0x52)},
    {"Delete", E(0x53)},       {"MetaLeft", E(0x5B)},     {"MetaRight", E(0x5C)},   {"ContextMenu", E(0x5D)},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "F" and 1-24 without a leading zero.
std::uint8_t FunctionKeyCode(std::string_view name) {
  // The size test comes first, so name[1] exists. "F01" is refused for its zero, and a name like
  // "Fn" fails the digit test below.
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F' || name[1] == '0') return 0;
  int number = 0;
  for (const char c : name.substr(1)) {
    if (!IsDigit(c)) return 0;
    number = number * 10 + (c - '0');
  }
  // F1 is 0x3B and F10 is 0x44. F11 and F12 cannot continue the run, because 0x45 and 0x46 belong
  // to Pause and ScrollLock.
  if (number >= 1 && number <= 10) return static_cast<std::uint8_t>(0x3B + number - 1);
  if (number == 11) return 0x57;
  if (number == 12) return 0x58;
  // F13 is 0x64 and F23 is 0x6E; F24 again stands apart.
  if (number >= 13 && number <= 23) return static_cast<std::uint8_t>(0x64 + number - 13);
  if (number == 24) return 0x76;
  return 0;
}

std::uint8_t PatternedCode(std::string_view name) {
  if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z') {
    // The range test above keeps the index within 0..25: "KeyC" takes index 2, which is 0x2E.
    return kLetterCodes[static_cast<std::size_t>(name[3] - 'A')];
  }
  if (name.size() == 6 && name.starts_with("Digit") && IsDigit(name[5])) {
    // Digit1 to Digit9 run from 0x02 to 0x0A, and Digit0 follows at 0x0B as on the keyboard's top
    // row.
    return name[5] == '0' ? 0x0B : static_cast<std::uint8_t>(0x02 + (name[5] - '1'));
  }
  if (name.size() == 7 && name.starts_with("Numpad") && IsDigit(name[6])) {
    return kNumpadDigitCodes[static_cast<std::size_t>(name[6] - '0')];
  }
  return FunctionKeyCode(name);
}

}  // namespace

std::uint8_t ScanCodeForCode(std::string_view name) {
  // No name in the list fits a pattern, so trying the patterns first only spares the search.
  if (const std::uint8_t code = PatternedCode(name); code != 0) return code;
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return key.code;
  }
  return 0;
}

}  // namespace brindle
