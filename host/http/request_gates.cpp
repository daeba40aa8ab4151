/*
 * Decides whether a request goes on to its route or ends here with a refusal or redirect. A gate
 * returns true to continue and false once the reply is written, so a caller that gets false must
 * return at once. TailnetGate judges where the request comes from, then the origin of writes;
 * DirectNetworkGate goes through the enabled switch, the share link, the cookie and the origin.
 * What passes TailnetGate, and API writes that pass DirectNetworkGate, end in BodyLimitGate. Both
 * passcode logins count failures in one list per client, under hostMutex.
 */
#include "host/http/request_gates.h"

#include <algorithm>
#include <utility>

#include "foundation/json_parser.h"
#include "foundation/text.h"
#include "host/http/direct_cookie.h"
#include "host/http/http_json_reply.h"

namespace brindle {
namespace {

constexpr std::uint64_t kClipboardBodyLimit = 0x400000;  // a pasted image
constexpr std::uint64_t kDefaultBodyLimit = 0x80000;
// A passcode is 32 characters: a login body beyond this is refused before it is read, so that
// clients without a cookie cannot make the host hold large bodies.
constexpr std::uint64_t kLoginBodyLimit = 4096;
constexpr char kFunnelHeader[] = "Tailscale-Funnel-Request";
constexpr char kTooManyAttempts[] = "Too many failed attempts. Try again in a minute.";

bool IsReadMethod(const HttpRequest& request) { return request.method == "GET" || request.method == "HEAD"; }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Compares addresses as text, so both sides must be written alike. The caller holds hostMutex
// while the status is read.
bool IsOwnTailnetClient(const TailnetStatus& status, const std::string& client) {
  if (std::find(status.addresses.begin(), status.addresses.end(), client) != status.addresses.end()) return true;
  return std::any_of(status.peers.begin(), status.peers.end(), [&](const TailnetPeer& peer) {
    return std::find(peer.tailscaleIPs.begin(), peer.tailscaleIPs.end(), client) != peer.tailscaleIPs.end();
  });
}

// A share link may redirect only to a path of this host: "//evil" would leave it, and a backslash
// is read as a solidus by browsers.
std::string SafeRedirectTarget(const std::string& path) {
  // The length test comes first because path[1] is read next. "/notes" is kept; "/", "//evil" and
  // "/a\b" all become "/".
  if (path.size() > 1 && path[0] == '/' && path[1] != '/' && path.find('\\') == std::string::npos) return path;
  return "/";
}

bool IsPagePath(const std::string& path) {
  return path == "/" || path == "/index.html" || StartsWith(path, "/display/");
}

// The share link's passcode login; false when it has written the reply.
bool ShareLinkLogin(const DirectGateContext& context, const DirectNetworkSettings& settings, HttpRequest& request,
                    HttpResponse& response) {
  const std::string client = PeerAddressOrUnknown(request);
  const std::string token = GetQueryParam(request, "token");
  {
    // Pruning, counting and recording happen under one lock, so parallel guesses from one client
    // can't all pass the count before any is recorded.
    std::lock_guard lock(*context.hostMutex);
    auto& attempts = (*context.authAttempts)[client];
    const auto now = context.now();
    PruneClientAttempts(attempts, now);
    // Stands before the comparison: at the limit even the right passcode gets 429, so the reply
    // doesn't reveal a correct guess.
    if (attempts.size() >= kMaxAuthAttempts) {
      SendAuthError(response, kTooManyAttempts, 429);
      return false;
    }
    if (!DirectTokensEqual(token, settings.token)) {
      attempts.push_back(now);
      return true;  // continue as if no token had been given
    }
    // Removes the element that `attempts` refers to, so the reference must not be used after this.
    context.authAttempts->erase(client);
  }
  SetResponseHeader(response, "Cache-Control", "no-store");
  SetResponseHeader(response, "Set-Cookie", DirectCookieHeader(settings.token));
  // A page is served directly, with the cookie on its reply. Its address still holds the passcode,
  // and "no-referrer" keeps the browser from passing that on in a Referer header.
  if (IsPagePath(request.path)) {
    SetResponseHeader(response, "Referrer-Policy", "no-referrer");
    return true;
  }
  // The query holds the passcode: the redirect drops it so it leaves the address bar.
  response.status = 302;
  SetResponseHeader(response, "Location", SafeRedirectTarget(request.path));
  SetResponseHeader(response, "X-Frame-Options", "DENY");
  SetResponseBody(response, "", "text/plain");
  return false;
}

// The peer check, asked at most once per request.
bool FromTailscaledPeer(const HttpRequest& request, int serverPort, const TailscaledPeerCheck& isTailscaledPeer) {
  // Without a check function no connection counts as Tailscale's: IsLocalRequest then relies on
  // the headers alone, and TailnetGate admits no forwarded client.
  if (!isTailscaledPeer) return false;
  // The answer is kept on the request, so TailnetGate can ask again after the local check without
  // a second look-up.
  if (!request.fromTailscaledPeer) request.fromTailscaledPeer = isTailscaledPeer(request.remotePort, serverPort);
  return *request.fromTailscaledPeer;
}

}  // namespace

bool IsLocalRequest(const HttpRequest& request, std::string_view expectedHost, int serverPort,
                    const TailscaledPeerCheck& isTailscaledPeer) {
  // The header tests come first, so the peer look-up is made only for a request that could still
  // be local.
  if (GetRequestHeader(request, "Host") != expectedHost || HasRequestHeader(request, "X-Forwarded-For")) return false;
  return !FromTailscaledPeer(request, serverPort, isTailscaledPeer);
}

std::string ForwardedClientAddress(const HttpRequest& request) {
  if (!HasRequestHeader(request, "X-Forwarded-For")) return {};
  const std::string header = GetRequestHeader(request, "X-Forwarded-For");
  // A proxy appends the address it saw itself, so only the last entry comes from the nearest one;
  // earlier entries may be the client's own text. "a, b" gives "b".
  const std::size_t comma = header.rfind(',');
  return TrimWhitespace(comma == std::string::npos ? std::string_view(header)
                                                   : std::string_view(header).substr(comma + 1));
}

std::string PeerAddressOrUnknown(const HttpRequest& request) {
  // Clients without a known address share the name "unknown", and with it one list of failed
  // attempts.
  return request.remoteAddress.empty() ? std::string("unknown") : request.remoteAddress;
}

std::string RequestClientAddress(bool direct, const HttpRequest& request) {
  return direct ? PeerAddressOrUnknown(request) : ForwardedClientAddress(request);
}

bool OriginMatches(std::string_view origin, std::string_view expected) {
  return !origin.empty() && ToLowerAscii(std::string(origin)) == ToLowerAscii(std::string(expected));
}

void SendAuthError(HttpResponse& response, std::string_view message, int status) {
  JsonValue error = MakeJsonObject();
  SetJsonStringViewMember(error, "error", message);
  SetJsonBoolMember(error, "authRequired", true);
  SendJson(response, error, status);
}

bool BodyLimitGate(HttpRequest& request, HttpResponse& response) {
  // Reads and the upload path skip both the encoding and the length check.
  if (IsReadMethod(request) || request.path == "/api/files/upload") return true;
  // The limit below compares the declared length, which a chunked body doesn't give, so such a
  // body is refused with 411.
  if (!TrimWhitespace(GetRequestHeader(request, "Transfer-Encoding")).empty()) {
    SendJsonError(response, "Chunked transfer encoding is not supported on this endpoint", 411);
    return false;
  }
  const std::uint64_t limit = request.path == "/api/clipboard" ? kClipboardBodyLimit
                              : request.path == "/api/auth"    ? kLoginBodyLimit
                                                               : kDefaultBodyLimit;
  // The limit itself is allowed: a login body of 4096 bytes passes, 4097 gets 413.
  if (request.contentLength > limit) {
    SendJsonError(response, "Request body too large", 413);
    return false;
  }
  return true;
}

bool TailnetGate(const TailnetGateContext& context, HttpRequest& request, HttpResponse& response) {
  const bool local = context.isLocalRequest(request);
  const bool funnel = HasRequestHeader(request, kFunnelHeader);
  const std::string host = GetRequestHeader(request, "Host");
  bool allowed = local;
  // The forwarded headers mean something only when Tailscale's service sent them, so the peer is
  // established before "X-Forwarded-For" is read.
  if (!local && !funnel && FromTailscaledPeer(request, context.port, context.isTailscaledPeer)) {
    std::lock_guard lock(*context.hostMutex);
    // The empty test keeps a request without "Host" from matching a status whose host is still
    // empty.
    if (!host.empty() && host == context.tailnetStatus->host) {
      const std::string client = ForwardedClientAddress(request);
      allowed = !client.empty() && IsOwnTailnetClient(*context.tailnetStatus, client);
    }
  }
  bool sameOrigin = true;
  if (allowed && !funnel && !IsReadMethod(request)) {
    // Byte for byte: the browser sends its origin exactly so for the page it loaded from here.
    const std::string expected = (local ? "http://" : "https://") + host;
    sameOrigin = HasRequestHeader(request, "Origin") && GetRequestHeader(request, "Origin") == expected;
  }
  // The Funnel header refuses a request even when it passed as local.
  if (!allowed || funnel || !sameOrigin) {
    SendJsonError(response, "Private same-origin connection required", 403);
    return false;
  }
  return BodyLimitGate(request, response);
}

bool DirectNetworkGate(const DirectGateContext& context, HttpRequest& request, HttpResponse& response) {
  DirectNetworkSettings settings;
  {
    // The settings are copied so that the lock is free again before ShareLinkLogin, which takes
    // the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard lock(*context.hostMutex);
    settings = *context.directSettings;
  }
  if (!settings.enabled || settings.token.empty()) {
    SendJsonError(response, "Direct Network is disabled.", 403);
    return false;
  }
  const std::string host = GetRequestHeader(request, "Host");
  if (HasRequestHeader(request, kFunnelHeader) || host.empty()) {
    SendJsonError(response, "Direct connection required.", 403);
    return false;
  }
  const std::string expectedOrigin = "http://" + host;
  const bool apiPath = StartsWith(request.path, "/api/");
  // A "token" parameter logs in only on a GET outside "/api/"; on an API path this gate ignores it
  // and asks for the cookie.
  if (request.method == "GET" && !apiPath && HasQueryParam(request, "token")) {
    if (!ShareLinkLogin(context, settings, request, response)) return false;
  }
  // The login request can't have a cookie yet, so it skips the path and cookie checks but still
  // needs a matching origin and a small body.
  if (!(request.method == "POST" && request.path == "/api/auth")) {
    // Stands before the cookie check, so a logged-in client is refused these paths too.
    if (request.path == "/api/direct" || request.path == "/api/settings" || request.path == "/api/peers") {
      SendJsonError(response, "Local access required.", 403);
      return false;
    }
    // Paths outside "/api/" need no cookie, so a browser can load the page before it has logged
    // in. A share link with a wrong passcode also ends here.
    if (!apiPath) return true;
    if (!HasValidDirectCookie(request, settings.token)) {
      SendAuthError(response, "Authentication required.", 401);
      return false;
    }
    if (IsReadMethod(request)) return true;
  }
  if (!OriginMatches(GetRequestHeader(request, "Origin"), expectedOrigin)) {
    SendJsonError(response, "Open this action from Brindle.", 403);
    return false;
  }
  return BodyLimitGate(request, response);
}

void HandleAuthPost(const DirectGateContext& context, HttpRequest& request, HttpResponse& response) {
  const std::string client = PeerAddressOrUnknown(request);
  const JsonValue body = ParseJsonString(request.body);
  const JsonRef token = GetJsonMember(body, "token");
  // Separates a missing passcode from a wrong one: a body that is no object with a text "token"
  // gets 400 and isn't counted, while any string, even an empty one, counts as an attempt.
  const bool offered = IsJsonObject(body) && IsJsonString(token);
  const std::string passcode = offered ? TrimWhitespace(token->string) : std::string();

  std::unique_lock lock(*context.hostMutex);
  // Read under the lock rather than taken from the gate's earlier copy, so a passcode changed in
  // between applies. The copy also serves the cookie after unlocking.
  const std::string running = context.directSettings->token;
  auto& attempts = (*context.authAttempts)[client];
  const auto now = context.now();
  PruneClientAttempts(attempts, now);
  if (attempts.size() >= kMaxAuthAttempts) {
    // Each branch unlocks before it writes its reply, and must not touch `attempts` or the
    // settings from then on.
    lock.unlock();
    SendAuthError(response, kTooManyAttempts, 429);
    return;
  }
  if (offered && DirectTokensEqual(passcode, running)) {
    context.authAttempts->erase(client);
    lock.unlock();
    JsonValue ok = MakeJsonObject();
    SetJsonBoolMember(ok, "ok", true);
    SetResponseHeader(response, "Set-Cookie", DirectCookieHeader(running));
    SendJson(response, ok, 200);
    return;
  }
  if (offered) {
    attempts.push_back(now);
    lock.unlock();
    SendAuthError(response, "Incorrect passcode.", 401);
    return;
  }
  // The look-up by client created an entry if there was none. Dropping an empty one keeps the map
  // from growing with each address that posts without a passcode.
  if (attempts.empty()) context.authAttempts->erase(client);
  lock.unlock();
  SendAuthError(response, "Enter the passcode to connect.", 400);
}

void InstallTailnetGate(HttpServer& server, TailnetGateContext context) {
  // The hook keeps its own copy of the context, but the pointers inside still refer to the host's
  // objects, which must outlive the server.
  server.SetPreRouteHook([context = std::move(context)](HttpRequest& request, HttpResponse& response) {
    return TailnetGate(context, request, response);
  });
}

void InstallDirectNetworkGate(HttpServer& server, DirectGateContext context) {
  // Must come before the two lambdas copy the context: a copy with an empty `now` would throw when
  // called.
  if (!context.now) context.now = [] { return AuthClock::now(); };
  server.SetMaxConnectionsPerAddress(kHttpMaxConnectionsPerDirectAddress);
  server.SetPreRouteHook([context](HttpRequest& request, HttpResponse& response) {
    return DirectNetworkGate(context, request, response);
  });
  AddPostRoute(server, "/api/auth", [context](HttpRequest& request, HttpResponse& response) {
    HandleAuthPost(context, request, response);
  });
}

}  // namespace brindle
