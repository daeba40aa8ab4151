#include "session/clipboard/cf_html.h"

#include <cstdio>

#include "foundation/text.h"

namespace brindle {
namespace {

constexpr char kStartMarker[] = "<!--StartFragment-->";
constexpr char kEndMarker[] = "<!--EndFragment-->";
constexpr std::size_t kHeaderBytes = 105;  // every number has ten digits

bool IsTagNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string BuildCfHtml(const std::string& fragment) {
  const std::size_t startHtml = kHeaderBytes;
  const std::size_t startFragment = startHtml + sizeof kStartMarker - 1;
  const std::size_t endFragment = startFragment + fragment.size();
  const std::size_t endHtml = endFragment + sizeof kEndMarker - 1;
  char header[kHeaderBytes + 1];
  std::snprintf(header, sizeof header,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                startHtml, endHtml, startFragment, endFragment);
  return std::string(header) + kStartMarker + fragment + kEndMarker;
}

bool HtmlHasImage(const std::string& html) {
  const std::string lower = ToLowerAscii(html);
  if (lower.find("data:image/") != std::string::npos) return true;
  for (const char* tag : {"<img", "<svg", "<picture", "<canvas", "<video", "<object"}) {
    const std::string name(tag);
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
      const std::size_t next = at + name.size();
      // "<imgx" is another element; "<img" at the very end still counts.
      if (next == lower.size() || !IsTagNameCharacter(lower[next])) return true;
    }
  }
  return false;
}

}  // namespace brindle
