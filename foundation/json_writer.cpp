#include "foundation/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brindle {
namespace {

constexpr std::size_t kInitialReserveBytes = 128;
constexpr std::size_t kDoubleBufferBytes = 64;
constexpr int kIndentStep = 2;

// The two-character escape of a byte, or 0 when it has none.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of eight bytes needs an escape, without a branch per byte: a byte below 0x20, or
// one equal to the quotation mark or the backslash, sets the high bit of its lane.
bool WordNeedsEscape(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
}

// Close to the length of the compact text (escapes and exact number widths aside), so that the
// output is reserved once instead of growing through copies.
std::size_t EstimateCompactBytes(const JsonNode* node) {
  if (node == nullptr) return 4;
  switch (node->kind) {
    case JsonKind::kString:
      return node->string.size() + 2;
    case JsonKind::kArray: {
      std::size_t bytes = 2 + node->elements.size();
      for (const JsonValue& element : node->elements) bytes += EstimateCompactBytes(element.get());
      return bytes;
    }
    case JsonKind::kObject: {
      std::size_t bytes = 2 + node->members.size() * 4;
      for (const auto& member : node->members) bytes += member.key.size() + EstimateCompactBytes(member.value.get());
      return bytes;
    }
    case JsonKind::kDouble:
      return 24;
    case JsonKind::kInt64:
    case JsonKind::kUInt64:
      return 12;
    default:
      return 5;
  }
}

class JsonWriter {
 public:
  JsonWriter(bool pretty, std::size_t reserve) : pretty_(pretty) {
    out_.reserve(reserve > kInitialReserveBytes ? reserve : kInitialReserveBytes);
  }

  void WriteValue(const JsonNode* node, int indent) {
    if (node == nullptr) {
      out_ += "null";
      return;
    }
    switch (node->kind) {
      case JsonKind::kNull:
        out_ += "null";
        break;
      case JsonKind::kBool:
        out_ += node->payload.boolean ? "true" : "false";
        break;
      case JsonKind::kInt64:
        WriteInteger(node->payload.int64);
        break;
      case JsonKind::kUInt64:
        WriteInteger(node->payload.uint64);
        break;
      case JsonKind::kDouble:
        WriteDouble(node->payload.number);
        break;
      case JsonKind::kString:
        WriteString(node->string);
        break;
      case JsonKind::kArray:
        WriteArray(*node, indent);
        break;
      case JsonKind::kObject:
        WriteObject(*node, indent);
        break;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  template <typename Integer>
  void WriteInteger(Integer value) {
    char buffer[24];  // 20 digits and a sign.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, result.ptr);
  }

  // std::to_chars with a precision formats exactly as printf's "%.17g" in the "C" locale,
  // whatever the process locale is; 17 significant digits read back to the same double.
  void WriteDouble(double value) {
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char buffer[kDoubleBufferBytes];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::general, 17);
    if (result.ec != std::errc() || result.ptr == buffer) {
      out_ += "null";
      return;
    }
    out_.append(buffer, result.ptr);
  }

  void WriteString(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < size;) {
      // Runs of plain text are skipped eight bytes at a time and copied whole.
      if (i + 8 <= size && !WordNeedsEscape(data + i)) {
        i += 8;
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(data[i++]);
      if (!NeedsEscape(c)) continue;
      out_.append(data + run, i - 1 - run);
      run = i;
      out_ += '\\';
      if (const char escape = ShortEscape(c)) {
        out_ += escape;
      } else {
        const char unicode[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(unicode, sizeof(unicode));
      }
    }
    out_.append(data + run, size - run);
    out_ += '"';
  }

  void BeginItem(bool first, int indent) {
    if (!first) out_ += ',';
    if (pretty_) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(indent + kIndentStep), ' ');
    }
  }

  void EndContainer(int indent, char close) {
    if (pretty_) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(indent), ' ');
    }
    out_ += close;
  }

  void WriteArray(const JsonNode& node, int indent) {
    if (node.elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < node.elements.size(); ++i) {
      BeginItem(i == 0, indent);
      WriteValue(node.elements[i].get(), indent + kIndentStep);
    }
    EndContainer(indent, ']');
  }

  void WriteObject(const JsonNode& node, int indent) {
    if (node.members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      BeginItem(i == 0, indent);
      WriteString(node.members[i].key);
      out_ += pretty_ ? ": " : ":";
      WriteValue(node.members[i].value.get(), indent + kIndentStep);
    }
    EndContainer(indent, '}');
  }

  const bool pretty_;
  std::string out_;
};

}  // namespace

std::string SerializeJson(JsonRef value, bool pretty) {
  if (!value) return "{}";
  // The pretty form's line feeds and indentation are left to growth.
  JsonWriter writer(pretty, EstimateCompactBytes(value.get()));
  writer.WriteValue(value.get(), 0);
  return writer.Take();
}

}  // namespace brindle
