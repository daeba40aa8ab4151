// Windows clipboard formats as X selection targets and back: text as UTF8_STRING, "HTML Format"
// as text/html, "PNG" and device-independent bitmaps as image/png, CF_HDROP as file URI lists,
// other registered formats under their own names.
#include "platform/user32/clipboard_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/shell32/shlobj_drop.h"
#include "platform/user32/winuser_clipboard.h"
#include "platform/windowscodecs/image_codec.h"

namespace brindle::platform {
namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeFiles = "x-special/gnome-copied-files";
// Registered format ids start here; the predefined CF_ ids lie below.
constexpr UINT kFirstRegisteredFormat = 0xC000;

// Targets that describe the selection rather than hold content.
bool IsProtocolTarget(const std::string& target) {
  // FormatsForTargets skips these names; otherwise its last branch would register each of them as
  // a Windows format.
  static const char* const kNames[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INCR",
                                       "INSERT_SELECTION", "INSERT_PROPERTY", "COMPOUND_TEXT"};
  for (const char* name : kNames) {
    if (target == name) return true;
  }
  return false;
}

// Text targets in the order they are preferred when reading.
constexpr const char* kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};

bool IsTextTarget(const std::string& target) {
  for (const char* name : kTextTargets) {
    if (target == name) return true;
  }
  return false;
}

// Nothing when the system has no name for the id.
std::optional<std::u16string> RegisteredName(UINT format) {
  char16_t name[256];
  const int length = GetClipboardFormatNameW(format, name, 256);
  if (length <= 0) return std::nullopt;
  return std::u16string(name, static_cast<std::size_t>(length));
}

// Registering a name again returns the same id, so the result can be compared with a format. It is
// 0 on failure, which callers must rule out before comparing.
UINT Registered(const char16_t* name) { return RegisterClipboardFormatW(name); }

// Without a zero, find gives npos and the whole string is kept.
std::string UntilZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Copies the bytes because a std::string's data need not be aligned for char16_t. An odd last byte
// is dropped: 5 bytes give 2 units.
std::u16string WideUntilZero(const std::string& bytes) {
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide.substr(0, wide.find(u'\0'));
}

// The terminating zero is included, so "ab" becomes 6 bytes. DropFilesFromUris relies on it to
// separate paths.
std::string WideBytes(const std::u16string& text) {
  std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
  return bytes;
}

// Units above 0xFF become '?', so a character outside the basic plane, being a surrogate pair,
// becomes two.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (char16_t unit : Utf8ToUtf16(utf8)) out += unit < 0x100 ? static_cast<char>(unit) : '?';
  return out;
}

// The number after "name:" in a CF_HTML header; nothing when it is missing.
std::optional<std::size_t> HeaderNumber(const std::string& html, const char* name) {
  const std::size_t at = html.find(name);
  if (at == std::string::npos) return std::nullopt;
  std::size_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + std::strlen(name); i < html.size() && html[i] >= '0' && html[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<std::size_t>(html[i] - '0');
  }
  // A value such as "-1" has no leading digit and so counts as missing.
  if (digits == 0) return std::nullopt;
  return value;
}

// The fragment of a CF_HTML text (its HTML part when no fragment is marked; the whole text when
// it has no header).
std::string HtmlWithoutHeader(const std::string& cfHtml) {
  // The header's numbers are byte offsets from the start of the whole text, header included, so
  // they index this string directly.
  const std::string html = UntilZero(cfHtml);
  auto start = HeaderNumber(html, "StartFragment:");
  auto end = HeaderNumber(html, "EndFragment:");
  if (!start || !end) {
    start = HeaderNumber(html, "StartHTML:");
    end = HeaderNumber(html, "EndHTML:");
  }
  // The offsets come from the program that wrote the text. A start past the end would make substr
  // throw, and an end before the start would wrap the length, so such headers give back the whole
  // text.
  if (!start || !end || *start > *end || *end > html.size()) return html;
  return html.substr(*start, *end - *start);
}

// text/html of another client framed as Windows programs write "HTML Format".
std::string FrameAsCfHtml(const std::string& fragment) {
  const std::string before = "<html>\r\n<body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body>\r\n</html>";
  // The fixed width lets the offsets be computed before the header is written. With 36 bytes in
  // `before`, an 8-byte fragment runs from 141 to 149, and the 36 bytes of `after` put EndHTML at
  // 185. Changing the header text means changing this count.
  constexpr std::size_t kHeaderBytes = 105;  // ten digits for every number
  const std::size_t startFragment = kHeaderBytes + before.size();
  const std::size_t endFragment = startFragment + fragment.size();
  char header[kHeaderBytes + 1];
  std::snprintf(header, sizeof header,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                kHeaderBytes, endFragment + after.size(), startFragment, endFragment);
  // The closing zero lies beyond EndHTML and is not counted in the offsets.
  return std::string(header) + before + fragment + after + '\0';
}

// A browser's text/html may come as UTF-16 with a byte-order mark.
std::string HtmlAsUtf8(const std::string& bytes) {
  // FF FE marks little-endian UTF-16; the mark itself is cut off so that it does not become a
  // character of the HTML.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return Utf16ToUtf8(WideUntilZero(bytes.substr(2) + std::string(2, '\0')));
  }
  return UntilZero(bytes);
}

// The slash is let through as well, so that path separators stay readable in the URI.
bool IsUnreservedUriByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

std::string FileUri(const std::string& linuxPath) {
  std::string uri = "file://";
  for (unsigned char c : linuxPath) {
    if (IsUnreservedUriByte(c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a file URI ("file:///p" or "file://localhost/p"); nothing for other URIs.
std::optional<std::string> PathOfFileUri(std::string uri) {
  while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n')) uri.pop_back();
  std::string rest;
  if (uri.starts_with("file:///")) {
    rest = uri.substr(7);
  } else if (uri.starts_with("file://localhost/")) {
    rest = uri.substr(16);
  } else {
    return std::nullopt;
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // An escape that is cut short or not hexadecimal, such as "%2" at the end or "%zz", stays in
    // the path as written.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded "%00" would end the path early wherever it is used as a C string.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// The Linux paths of a CF_HDROP block, in order.
std::vector<std::string> DropFilePaths(const std::string& block) {
  std::vector<std::string> paths;
  if (block.size() < sizeof(DROPFILES)) return paths;
  DROPFILES header;
  std::memcpy(&header, block.data(), sizeof header);
  // pFiles is the byte offset of the list from the start of the block, and it must fall inside the
  // block before the subtraction below.
  if (header.pFiles >= block.size()) return paths;
  if (header.fWide) {
    const std::u16string list = [&] {
      std::u16string wide((block.size() - header.pFiles) / 2, u'\0');
      std::memcpy(wide.data(), block.data() + header.pFiles, wide.size() * 2);
      return wide;
    }();
    std::size_t at = 0;
    // The paths stand one after another, each closed by a zero, and an empty one ends the list:
    // "C:\a", zero, "C:\b", zero, zero gives two paths.
    while (at < list.size() && list[at] != u'\0') {
      const std::size_t end = list.find(u'\0', at);
      const std::u16string path = list.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
      // A path with no Linux counterpart is left out, and the others keep their order.
      if (auto linuxPath = LinuxPathFromWindows(path)) paths.push_back(*linuxPath);
      // A list that runs to the end of the block without a closing zero still yields its last
      // path.
      if (end == std::u16string::npos) break;
      at = end + 1;
    }
  }
  return paths;
}

std::string UriList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += FileUri(path) + "\r\n";  // RFC 2483: CRLF lines
  return list;
}

std::string GnomeCopiedFiles(const std::vector<std::string>& paths) {
  // The first line names the action and the URIs follow, one to a line, with no newline after the
  // last.
  std::string list = "copy";
  for (const std::string& path : paths) list += "\n" + FileUri(path);
  return list;
}

// A CF_HDROP block of Windows paths for the local files among the URIs.
std::optional<std::string> DropFilesFromUris(const std::string& text) {
  std::vector<std::u16string> paths;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // A '#' line is a comment in a URI list.
    if (line.empty() || line[0] == '#') continue;
    // The "copy" or "cut" line that opens a GNOME list is no file URI, so it drops out here, and
    // one parser serves both targets. The '\r' of a CRLF line is still attached and is stripped in
    // PathOfFileUri.
    if (auto path = PathOfFileUri(line); path && path->starts_with("/")) paths.push_back(WindowsPathFromLinux(*path));
  }
  // Nothing, rather than an empty list, lets ReadFormatFromTargets go on to the next target.
  if (paths.empty()) return std::nullopt;
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  for (const std::u16string& path : paths) block += WideBytes(path);
  // Two zero bytes make the one UTF-16 zero that closes the list; each path already brought its
  // own.
  block += std::string(2, '\0');
  return block;
}

// A device-independent bitmap (a BMP file without its 14-byte file header) as a PNG file.
std::string DibAsPng(const std::string& dib) {
  // Forty bytes is the plain BITMAPINFOHEADER, which covers the fields read below. A bitmap that
  // cannot be converted gives an empty string.
  if (dib.size() < 40) return {};
  std::uint32_t headerBytes = 0;
  std::uint32_t compression = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t coloursUsed = 0;
  std::memcpy(&headerBytes, dib.data(), 4);
  std::memcpy(&bitsPerPixel, dib.data() + 14, 2);
  std::memcpy(&compression, dib.data() + 16, 4);
  std::memcpy(&coloursUsed, dib.data() + 32, 4);
  // The file header must say where the pixels start, which a DIB leaves to be worked out: 14 bytes
  // of file header, the DIB header, any masks, then the palette. A 40-byte header with 24 bits per
  // pixel gives 54.
  std::size_t pixelOffset = 14 + headerBytes;
  if (headerBytes == 40 && compression == 3) pixelOffset += 12;  // BI_BITFIELDS masks follow a plain header
  // Palette entries take 4 bytes, and a count of 0 means the full palette: at 8 bits after a
  // 40-byte header, 54 + 4 * 256 = 1078.
  if (bitsPerPixel <= 8) pixelOffset += 4 * static_cast<std::size_t>(coloursUsed != 0 ? coloursUsed : 1u << bitsPerPixel);
  ImageBytes file(14 + dib.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  const auto fileBytes = static_cast<std::uint32_t>(14 + dib.size());
  const auto offset = static_cast<std::uint32_t>(pixelOffset);
  std::memcpy(file.data() + 2, &fileBytes, 4);
  std::memcpy(file.data() + 10, &offset, 4);
  std::memcpy(file.data() + 14, dib.data(), dib.size());
  UINT width = 0;
  UINT height = 0;
  // Checked before the pixels are allocated, in 64 bits so that the product does not wrap: 30000
  // by 30000 would need 3,600,000,000 bytes and is turned down.
  if (!BmpCodec().readSize(file, width, height) || static_cast<std::uint64_t>(width) * height * 4 > 0x7FFFFFFF) {
    return {};
  }
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  std::vector<std::uint8_t> png;
  if (!BmpCodec().decode(file, width, height, bgra) || !EncodePng(width, height, bgra, png)) return {};
  return std::string(png.begin(), png.end());
}

// The offer owns its bytes, so it can be read after the formats it was made from are gone.
XClipboardOffer Fixed(const char* target, std::string bytes) {
  return {target, [bytes = std::move(bytes)] { return bytes; }};
}

}  // namespace

std::vector<XClipboardOffer> OffersForFormats(const std::vector<ClipboardFormatBytes>& formats) {
  std::vector<XClipboardOffer> offers;
  const UINT html = Registered(u"HTML Format");
  const UINT png = Registered(u"PNG");
  bool hasPng = false;
  // Needs its own pass, because a bitmap may stand before the PNG in the list and must still give
  // way to it.
  for (const auto& item : formats) hasPng = hasPng || (png != 0 && item.format == png);
  bool imageOffered = false;
  for (const auto& item : formats) {
    if (item.format == CF_UNICODETEXT) {
      const std::string utf8 = Utf16ToUtf8(WideUntilZero(item.bytes));
      offers.push_back(Fixed("UTF8_STRING", utf8));
      // STRING is Latin-1 by X convention, so it can lose characters that the other two text
      // targets keep.
      offers.push_back(Fixed("STRING", Latin1(utf8)));
      offers.push_back(Fixed("TEXT", utf8));
    } else if (html != 0 && item.format == html) {
      offers.push_back(Fixed("text/html", HtmlWithoutHeader(item.bytes)));
    } else if (png != 0 && item.format == png) {
      offers.push_back(Fixed("image/png", item.bytes));
      imageOffered = true;
    } else if ((item.format == CF_DIBV5 || item.format == CF_DIB) && !hasPng && !imageOffered) {
      // The conversion waits until the offer's function is called, so setting a bitmap does not
      // pay for PNG encoding. The lambda keeps its own copy of the bitmap.
      offers.push_back({"image/png", [dib = item.bytes] { return DibAsPng(dib); }});
      imageOffered = true;
    } else if (item.format == CF_HDROP) {
      const auto paths = DropFilePaths(item.bytes);
      offers.push_back(Fixed(kUriList, UriList(paths)));
      offers.push_back(Fixed(kGnomeFiles, GnomeCopiedFiles(paths)));
    } else if (item.format >= kFirstRegisteredFormat) {
      // The HTML and PNG ids are registered formats too, so their branches must come before this
      // one, or they would be offered under their Windows names.
      if (auto name = RegisteredName(item.format)) offers.push_back({Utf16ToUtf8(*name), [b = item.bytes] { return b; }});
    }
  }
  return offers;
}

std::vector<UINT> FormatsForTargets(const std::vector<std::string>& targets) {
  std::vector<UINT> formats;
  auto add = [&formats](UINT format) {
    // Several targets can mean one format: UTF8_STRING and STRING together add CF_UNICODETEXT
    // once. A 0 from a failed registration is dropped.
    if (format != 0 && std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  };
  for (const std::string& target : targets) {
    if (IsProtocolTarget(target)) continue;
    if (IsTextTarget(target)) {
      add(CF_UNICODETEXT);
    } else if (target == "text/html") {
      add(Registered(u"HTML Format"));
    } else if (target == "image/png") {
      add(Registered(u"PNG"));
    } else if (target == kUriList || target == kGnomeFiles) {
      add(CF_HDROP);
    } else {
      // Registering keeps the target's name behind the id, and ReadFormatFromTargets later turns
      // the id back into the target to ask for.
      add(RegisterClipboardFormatW(Utf8ToUtf16(target).c_str()));
    }
  }
  return formats;
}

std::optional<std::string> ReadFormatFromTargets(
    UINT format, const std::vector<std::string>& targets,
    const std::function<std::optional<std::string>(const std::string&)>& read) {
  auto has = [&targets](const std::string& name) {
    return std::find(targets.begin(), targets.end(), name) != targets.end();
  };
  if (format == CF_UNICODETEXT) {
    for (const char* target : kTextTargets) {
      if (!has(target)) continue;
      auto bytes = read(target);
      // The first offered target in order of preference decides; a failed read does not move on to
      // the next.
      if (!bytes) return std::nullopt;
      const std::string text = UntilZero(*bytes);
      if (std::string(target) == "STRING") {
        std::u16string wide;
        // A Latin-1 byte equals its code point, so 0xE9 becomes U+00E9. Going through unsigned
        // char keeps bytes above 0x7F from being sign-extended.
        for (unsigned char c : text) wide += static_cast<char16_t>(c);
        return WideBytes(wide);
      }
      return WideBytes(Utf8ToUtf16(text));
    }
    return std::nullopt;
  }
  if (format == CF_HDROP) {
    for (const char* target : {kGnomeFiles, kUriList}) {
      if (!has(target)) continue;
      // A failed read, or a list without local files, falls through to the next target.
      if (auto bytes = read(target)) {
        if (auto block = DropFilesFromUris(*bytes)) return block;
      }
    }
    return std::nullopt;
  }
  if (format >= kFirstRegisteredFormat) {
    const auto name = RegisteredName(format);
    if (!name) return std::nullopt;
    if (*name == u"HTML Format") {
      if (!has("text/html")) return std::nullopt;
      auto bytes = read("text/html");
      if (!bytes) return std::nullopt;
      return FrameAsCfHtml(HtmlAsUtf8(*bytes));
    }
    // The reverse of the naming in OffersForFormats: PNG travels as image/png, other registered
    // formats under their own names.
    const std::string target = *name == u"PNG" ? std::string("image/png") : Utf16ToUtf8(*name);
    if (!has(target)) return std::nullopt;
    return read(target);
  }
  // FormatsForTargets does not list other predefined formats, and a request for one ends here with
  // nothing.
  return std::nullopt;
}

}  // namespace brindle::platform
