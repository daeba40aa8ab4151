#include "host/http/static_files.h"

#include <unordered_map>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "host/http/http_file_reply.h"
#include "platform/windows.h"

namespace brindle {
namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Windows refuses these names or reads them as something else (a stream, a device, a parent),
// and a trailing full stop or space is silently dropped by the file system.
bool IsServableSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  if (segment.back() == '.' || segment.back() == ' ') return false;
  return segment.find_first_of("\\:*?\"<>|") == std::string_view::npos;
}

// Strict UTF-8 (MB_ERR_INVALID_CHARS): an invalid sequence refuses the segment.
bool StrictUtf8ToWide(std::string_view text, std::u16string* wide) {
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (needed <= 0) return false;
  wide->assign(static_cast<std::size_t>(needed), u'\0');
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                             reinterpret_cast<LPWSTR>(wide->data()), needed) == needed;
}

}  // namespace

std::u16string CanonicalWebRoot(const std::u16string& path) { return path.empty() ? std::u16string() : GetFinalPath(path); }

bool IsPathInsideRoot(std::u16string_view path, std::u16string_view root) {
  if (root.empty() || path.size() <= root.size()) return false;
  // Both are final paths as the file system spells them. Compared exactly: on a case-sensitive
  // file system a folder differing only in case is a sibling, not the root.
  if (path.substr(0, root.size()) != root) return false;
  return root.back() == u'\\' || path[root.size()] == u'\\';
}

std::string_view StaticContentType(std::u16string_view extension) {
  // Built once, thread-safely, on first use.
  static const std::unordered_map<std::u16string, std::string_view> kTypes = {
      {u".html", "text/html"}, {u".js", "text/javascript"}, {u".css", "text/css"},
      {u".webp", "image/webp"}, {u".png", "image/png"},      {u".svg", "image/svg+xml"},
  };
  std::u16string lowered;
  for (char16_t c : extension) {
    if (c > 0x7F) return "application/octet-stream";
    lowered.push_back(FoldAscii(c));
  }
  const auto found = kTypes.find(lowered);
  return found != kTypes.end() ? found->second : std::string_view("application/octet-stream");
}

bool ServeStaticFile(const std::u16string& webRoot, std::string_view requestPath, HttpResponse& response) {
  if (webRoot.empty()) return false;
  std::string_view relative = requestPath.empty() ? requestPath : requestPath.substr(1);
  if (relative.empty()) relative = "index.html";
  std::u16string path = webRoot;
  for (;;) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    std::u16string wide;
    if (!IsServableSegment(segment) || !StrictUtf8ToWide(segment, &wide)) return false;
    path = JoinPath(path, wide);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  // The final path resolves every link and junction, so one that leads outside the root fails here.
  const std::u16string finalPath = GetFinalPath(path);
  if (finalPath.empty() || !IsRegularFile(finalPath) || !IsPathInsideRoot(finalPath, webRoot)) return false;
  return SendFileResponse(response, finalPath, StaticContentType(PathExtension(finalPath)));
}

}  // namespace brindle
