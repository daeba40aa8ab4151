#include "network/tailscale_serve.h"

#include <gtest/gtest.h>

#include "tests/network/tailscale_fixture.h"

namespace brindle {
namespace {

TailscaleStatus ReadyStatus(bool withCertDomains) {
  TailscaleStatus status;
  status.host = "studio-pc.tail1234.ts.net:7443";
  if (withCertDomains) status.certDomains = {"studio-pc.tail1234.ts.net"};
  return status;
}

TEST(TailscaleServeDecision, RecordedConfigurations) {
  const struct {
    const char* fixture;
    bool certDomains;
    ServeDecision decision;
  } cases[] = {
      {"serve_funnel.json", true, ServeDecision::kFunnelEnabled},
      {"serve_ours.json", true, ServeDecision::kAlreadyPublished},
      {"serve_ours.json", false, ServeDecision::kAlreadyPublished},
      {"serve_funnel_off.json", true, ServeDecision::kAlreadyPublished},
      {"serve_other.json", true, ServeDecision::kWebPortInUse},
      {"serve_path_only.json", true, ServeDecision::kWebPortInUse},
      {"serve_tcp.json", true, ServeDecision::kTcpPortInUse},
      {"serve_empty.json", false, ServeDecision::kNeedsCertificates},
      {"serve_empty.json", true, ServeDecision::kPublish},
      {"serve_other_port.json", true, ServeDecision::kPublish},
      {"status_not_json.txt", true, ServeDecision::kPublish},
      {"status_not_json.txt", false, ServeDecision::kNeedsCertificates},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(DecideTailscaleServe(test::ReadTailscaleFixture(c.fixture), ReadyStatus(c.certDomains)), c.decision);
  }
}

TEST(TailscaleServeDecision, MemberEdgeCases) {
  const struct {
    const char* json;
    ServeDecision decision;
  } cases[] = {
      {R"({"AllowFunnel":{"studio-pc.tail1234.ts.net:7443":"true"}})", ServeDecision::kPublish},
      {R"({"AllowFunnel":{"studio-pc.tail1234.ts.net:7443":1}})", ServeDecision::kPublish},
      {R"({"AllowFunnel":{"studio-pc.tail1234.ts.net:7443":true}})", ServeDecision::kFunnelEnabled},
      {R"({"AllowFunnel":{"STUDIO-PC.tail1234.ts.net:7443":true}})", ServeDecision::kPublish},
      {R"({"Web":{"studio-pc.tail1234.ts.net:7443":"x"}})", ServeDecision::kPublish},
      {R"({"Web":{"studio-pc.tail1234.ts.net:7443":{}}})", ServeDecision::kWebPortInUse},
      {R"({"Web":{"studio-pc.tail1234.ts.net:7443":{"Handlers":{"/":{"Proxy":"http://127.0.0.1:17581/"}}}}})",
       ServeDecision::kWebPortInUse},
      {R"({"Web":{"studio-pc.tail1234.ts.net:7443":{"Handlers":{"/":{"Path":"C:\\www"}}}}})",
       ServeDecision::kWebPortInUse},
      {R"({"TCP":{"7443":null}})", ServeDecision::kTcpPortInUse},
      {R"({"TCP":{"443":{}}})", ServeDecision::kPublish},
      {R"({"TCP":[7443]})", ServeDecision::kPublish},
      {"[]", ServeDecision::kPublish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(DecideTailscaleServe(c.json, ReadyStatus(true)), c.decision);
  }
}

}  // namespace
}  // namespace brindle
