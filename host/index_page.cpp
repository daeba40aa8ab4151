#include "host/index_page.h"

#include "foundation/json_writer.h"
#include "foundation/path.h"
#include "host/app_icon.h"
#include "host/http/direct_cookie.h"
#include "host/host_status.h"
#include "host/http/http_file_reply.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr ULONGLONG kMaxPageBytes = 0x80000;
constexpr char kHtmlType[] = "text/html; charset=utf-8";

bool HasResponseHeader(const HttpResponse& response, std::string_view name) {
  for (const auto& header : response.headers) {
    if (header.first == name) return true;
  }
  return false;
}

}  // namespace

std::string ReadSmallFile(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 1 && static_cast<ULONGLONG>(size.QuadPart) <= kMaxPageBytes) {
    content.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr) || read != content.size()) {
      content.clear();
    }
  }
  CloseHandle(file);
  return content;
}

std::string EscapeJsonForScript(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (json.substr(i, 3) == "\xE2\x80\xA8") {
      out += "\\u2028";
      i += 2;
    } else if (json.substr(i, 3) == "\xE2\x80\xA9") {
      out += "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ServeIndexPage(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  bool inject = !direct;
  if (direct) {
    std::string passcode;
    {
      std::lock_guard lock(context.hostMutex);
      passcode = context.directSettings.token;
    }
    // The share-link login of this very request has set the cookie already.
    inject = HasResponseHeader(response, "Set-Cookie") || HasValidDirectCookie(request, passcode);
  }
  if (inject && request.method == "GET") {
    std::string page = ReadSmallFile(JoinPath(context.webRoot, u"index.html"));
    const std::size_t script = page.find("<script");
    if (script != std::string::npos) {
      JsonValue status = MakeJsonObject();
      BuildHostStatusJson(context, direct, status, request);
      page.insert(script, "<script>window.__brInitialStatus=" + EscapeJsonForScript(SerializeJson(status, false)) +
                              ";</script>");
      SetResponseHeader(response, "Cache-Control", "no-store");
      response.status = 200;
      SetResponseBody(response, std::move(page), kHtmlType);
      return;
    }
  }
  if (!SendFileResponse(response, JoinPath(context.webRoot, u"index.html"), kHtmlType)) {
    response.status = 404;
    SetResponseBody(response, "", "text/plain");
  }
}

void HandleIconGet(const HostApiContext& context, HttpRequest&, HttpResponse& response) {
  if (SendFileResponse(response, JoinPath(context.webRoot, u"icon-180.png"), "image/png")) {
    SetResponseHeader(response, "Cache-Control", "public, max-age=86400");
    return;
  }
  std::string png = AppIconPng();
  if (png.empty()) {
    response.status = 404;
    SetResponseBody(response, "", "text/plain");
    return;
  }
  response.status = 200;
  SetResponseBody(response, std::move(png), "image/png");
  SetResponseHeader(response, "Cache-Control", "public, max-age=86400");
}

}  // namespace brindle
