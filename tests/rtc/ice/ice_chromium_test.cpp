// Headless Chromium runs ICE against our agent on a loopback socket: its checks must be
// answered, ours must be answered by it, and it must report the pair connected.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/rtc/command_output.h"
#include "tests/support/network_namespace.h"
#include "tests/support/test_environment.h"

namespace {

TEST(IceChromium, BrowserConnectsToTheAgent) {
  // A namespace of the test's own. Without media permission the page's candidates come from the
  // interface of the default route alone, and loopback has none: a veth link gives it one, so the
  // test does not depend on the machine's own network.
  const brindle::test::NetworkNamespace ns("ice");
  ASSERT_TRUE(ns.ok());
  const std::string link = brindle::test::LinkName("icn");
  ASSERT_TRUE(brindle::test::AddVethPair({&ns, link, {"10.213.0.1/24"}}, {nullptr, brindle::test::LinkName("ich"), {}}));
  ASSERT_TRUE(ns.Run("ip route add default dev " + link));
  const std::string command = ns.Exec() + "python3 '" + (brindle::test::SourceDir() / "tests/rtc/chromium/answer_harness.py").string() +
                              "' --timeout 60 --serve --tool '" + (brindle::test::BinDir() / "rtc_ice_peer_tool").string() +
                              "' --query 'ice=1'";
  const std::string output = CommandOutput(command);
  const auto start = output.rfind("\n{");
  const nlohmann::json result =
      nlohmann::json::parse(start == std::string::npos ? output : output.substr(start + 1), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << output;
  const auto& verdict = result["verdict"];
  ASSERT_TRUE(verdict.value("ok", false)) << verdict.dump();
  const auto& ice = verdict["ice"];
  EXPECT_TRUE(ice.value("state", "") == "connected" || ice.value("state", "") == "completed") << verdict.dump();
  ASSERT_TRUE(ice["pair"].is_object()) << verdict.dump();
  EXPECT_GT(ice["pair"].value("responsesReceived", 0), 0);  // The browser's checks, answered by us.
  EXPECT_GT(ice["pair"].value("responsesSent", 0), 0);      // Our checks, answered by the browser.

  const auto& peer = result["peer"];
  ASSERT_TRUE(peer.is_object()) << output;
  EXPECT_EQ(peer.value("iceConnected", 0), 1) << peer.dump();
  EXPECT_EQ(peer.value("nominated", 0), 1) << peer.dump();
  EXPECT_GT(peer.value("requestsAnswered", 0), 0) << peer.dump();
  // Nothing the browser sent was malformed or failed its checks; a response may come back after
  // its slot in the ring of 32 was reused by the 50 ms checks (-5).
  const auto dropped = peer["dropped"];
  ASSERT_TRUE(dropped.is_array() && dropped.size() == 5) << peer.dump();
  for (int code = 1; code <= 4; ++code) EXPECT_EQ(dropped[code - 1].get<int>(), 0) << "-" << code << " " << peer.dump();
  EXPECT_GT(peer.value("rttSamples", 0), 0) << peer.dump();
  EXPECT_GT(peer.value("dtlsDatagrams", 0), 0) << peer.dump();  // The browser went on to DTLS.
}

}  // namespace
