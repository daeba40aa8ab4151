/*
 * Answers the browser's clipboard requests in JSON. Both handlers first pass RequireSessionCaller
 * and touch the clipboard only when it succeeds. GET returns the current text; POST parses the
 * body, picks one kind of content and hands it to the matching write function, whose error text
 * becomes a 400 reply. Files take a further step, in which PostFiles may paste them at a point on
 * a display.
 */
#include "session/clipboard/clipboard_routes.h"

#include <cmath>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "host/http/http_json_reply.h"
#include "session/clipboard/clipboard_files.h"
#include "session/clipboard/clipboard_text.h"
#include "session/drop_target/drop_target.h"
#include "session/transfer/session_caller.h"

namespace brindle {
namespace {

void ReplyWriteFailure(HttpResponse& response, const std::string& error) {
  SendJsonError(response, error.empty() ? "Clipboard write failed." : error, 400);
}

void PostFiles(TransferContext& transfer, JsonRef body, JsonRef files, HttpResponse& response) {
  std::vector<std::string> paths;
  for (const JsonValue& element : files->elements) {
    // Elements that are not strings are dropped silently; the rest keep their order.
    if (IsJsonString(element)) paths.push_back(element.get()->string);
  }
  std::string error;
  if (!WriteClipboardFiles(transfer, paths, error)) {
    ReplyWriteFailure(response, error);
    return;
  }
  const JsonRef x = FindJsonMember(body, "x");
  const JsonRef y = FindJsonMember(body, "y");
  // Without a true "paste" and two numeric coordinates the request is only a copy, and its reply
  // has no "pasted" member.
  if (!ReadJsonBoolMember(body, "paste", false) || !IsJsonNumber(x) || !IsJsonNumber(y)) {
    SendEmptyJson(response);
    return;
  }
  const double px = ReadJsonDouble(x, 0);
  const double py = ReadJsonDouble(y, 0);
  const std::string display = ReadJsonStringMember(body, "display", "");
  // The files are already on the clipboard here, so a paste that fails is reported as "pasted"
  // false with status 200, not as an error.
  const bool pasted = std::isfinite(px) && std::isfinite(py) && PasteAtPoint(px, py, DisplayRectFor(display));
  JsonValue reply = MakeJsonObject();
  SetJsonBoolMember(reply, "pasted", pasted);
  SendJson(response, reply, 200);
}

}  // namespace

void HandleClipboardGet(const SessionRouteContext& context, bool direct, HttpRequest& request,
                        HttpResponse& response) {
  std::string clientAddress;
  if (!RequireSessionCaller(context, direct, request, response, clientAddress)) return;
  JsonValue reply = MakeJsonObject();
  // A clipboard that is busy, has no text or exceeds the limit gives an empty string with status
  // 200; the browser cannot tell these apart.
  SetJsonStringMember(reply, "text", ReadClipboardText(context.transfer));
  SendJson(response, reply, 200);
}

void HandleClipboardPost(const SessionRouteContext& context, bool direct, HttpRequest& request,
                         HttpResponse& response) {
  std::string clientAddress;
  if (!RequireSessionCaller(context, direct, request, response, clientAddress)) return;
  const JsonValue body = ParseJsonString(request.body);
  if (!body) {
    SendJsonError(response, "Invalid JSON body", 400);
    return;
  }
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Expected clipboard payload", 400);
    return;
  }
  std::string error;
  const JsonRef html = FindJsonMember(body, "html");
  const JsonRef text = FindJsonMember(body, "text");
  const JsonRef files = FindJsonMember(body, "files");
  // The order decides when several members are present: with html, text and files all given, the
  // HTML is written with the text as its plain form, and the files are ignored.
  if (IsJsonString(html)) {
    const std::string plain = IsJsonString(text) ? text->string : std::string();
    if (!WriteClipboardHtml(context.transfer, html->string, plain, error)) return ReplyWriteFailure(response, error);
    SendEmptyJson(response);
  } else if (IsJsonString(text)) {
    if (!WriteClipboardText(context.transfer, text->string, error)) return ReplyWriteFailure(response, error);
    SendEmptyJson(response);
  } else if (IsJsonArray(files)) {
    PostFiles(context.transfer, body, files, response);
  } else {
    SendJsonError(response, "Expected clipboard text, html, or files", 400);
  }
}

}  // namespace brindle
