#include "network/tailscale_serve.h"

#include "foundation/json_parser.h"

namespace brindle {

ServeDecision DecideTailscaleServe(std::string_view serveStatusJson, const TailscaleStatus& status) {
  const JsonValue root = ParseJson(serveStatusJson);
  const JsonRef funnel = GetJsonMemberByView(GetJsonMember(root, "AllowFunnel"), status.host);
  if (IsJsonBool(funnel) && ReadJsonBool(funnel, false)) return ServeDecision::kFunnelEnabled;
  const JsonRef web = GetJsonMemberByView(GetJsonMember(root, "Web"), status.host);
  if (IsJsonObject(web)) {
    const JsonRef rootHandler = GetJsonMember(GetJsonMember(web, "Handlers"), "/");
    const JsonRef proxy = GetJsonMember(rootHandler, "Proxy");
    if (IsJsonString(proxy) && ReadJsonString(proxy, "") == kTailscaleServeTarget) return ServeDecision::kAlreadyPublished;
    return ServeDecision::kWebPortInUse;
  }
  if (GetJsonMember(GetJsonMember(root, "TCP"), std::to_string(kTailscaleServePort).c_str())) {
    return ServeDecision::kTcpPortInUse;
  }
  if (status.certDomains.empty()) return ServeDecision::kNeedsCertificates;
  return ServeDecision::kPublish;
}

}  // namespace brindle
