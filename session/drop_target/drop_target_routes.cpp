/*
 * Tells the browser what a drop at a given point would hit. The GET and POST handlers differ only
 * in how they read the coordinates and the display id, from the query or from a JSON body; after
 * RequireSessionCaller both end in DescribeDropTarget. That function resolves the target, grants a
 * folder found there to the caller and then writes the reply.
 */
#include "session/drop_target/drop_target_routes.h"

#include <cmath>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "host/http/http_json_reply.h"
#include "session/drop_target/drop_target.h"
#include "session/transfer/folder_grants.h"
#include "session/transfer/session_caller.h"

namespace brindle {
namespace {

constexpr char kBadCoordinates[] = "Supply finite x and y coordinates.";

}  // namespace

// Does not check the caller itself: clientAddress must come from a successful
// RequireSessionCaller, because the folder grant is made out to it.
void DescribeDropTarget(TransferContext& transfer, const std::string& clientAddress, double x, double y,
                        const std::string& displayId, HttpResponse& response) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    SendJsonError(response, kBadCoordinates, 400);
    return;
  }
  const DropTarget target = ResolveDropTarget(x, y, DisplayRectFor(displayId));
  // The upload that follows a drop here may go into this folder for 15 minutes.
  if (target.kind == "folder" && !target.path.empty()) GrantFolder(transfer, target.path, clientAddress);
  JsonValue reply = MakeJsonObject();
  SetJsonStringMember(reply, "kind", target.kind);
  SetJsonStringMember(reply, "label", target.label);
  SetJsonStringMember(reply, "pasteShortcut", "Ctrl+V");
  // The path is sent only when there is one, so the desktop, an application and the Downloads
  // default are described by kind and label alone.
  if (!target.path.empty()) SetJsonStringMember(reply, "path", target.path);
  SendJson(response, reply, 200);
}

void HandleDropTargetGet(const SessionRouteContext& context, bool direct, HttpRequest& request,
                         HttpResponse& response) {
  std::string clientAddress;
  if (!RequireSessionCaller(context, direct, request, response, clientAddress)) return;
  double x = 0;
  double y = 0;
  // The whole parameter must be a finite number; an empty value gets the same 400 reply.
  if (!ParseStrictDouble(GetQueryParam(request, "x"), x) || !ParseStrictDouble(GetQueryParam(request, "y"), y)) {
    SendJsonError(response, kBadCoordinates, 400);
    return;
  }
  DescribeDropTarget(context.transfer, clientAddress, x, y, GetQueryParam(request, "display"), response);
}

void HandleDropTargetPost(const SessionRouteContext& context, bool direct, HttpRequest& request,
                          HttpResponse& response) {
  std::string clientAddress;
  if (!RequireSessionCaller(context, direct, request, response, clientAddress)) return;
  const JsonValue body = ParseJsonString(request.body);
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Invalid JSON body", 400);
    return;
  }
  const JsonRef x = FindJsonMember(body, "x");
  const JsonRef y = FindJsonMember(body, "y");
  // Coordinates must be JSON numbers here: the string "0.5" is refused, although GET accepts that
  // text in its query.
  if (!IsJsonNumber(x) || !IsJsonNumber(y)) {
    SendJsonError(response, kBadCoordinates, 400);
    return;
  }
  DescribeDropTarget(context.transfer, clientAddress, ReadJsonDouble(x, 0), ReadJsonDouble(y, 0),
                     ReadJsonStringMember(body, "display", ""), response);
}

}  // namespace brindle
