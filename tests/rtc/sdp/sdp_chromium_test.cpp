// Real offers from headless Chromium, answered by ParseSdpOffer and WriteSdpAnswer, and the
// answer applied with setRemoteDescription in the browser (tests/rtc/chromium/).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "rtc/sdp/sdp_offer.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace {

struct HarnessRun {
  std::string output;
  nlohmann::json result;
};

// The harness prints its verdict as one JSON line last; anything before it is diagnostics.
HarnessRun RunHarness(const std::string& query) {
  const std::string command = "python3 '" + (brindle::test::SourceDir() / "tests/rtc/chromium/answer_harness.py").string() +
                              "' --timeout 60 --tool '" + (brindle::test::BinDir() / "rtc_sdp_answer_tool").string() +
                              "' --query '" + query + "'";
  HarnessRun run;
  run.output = CommandOutput(command);
  const auto start = run.output.rfind("\n{");
  run.result = nlohmann::json::parse(start == std::string::npos ? run.output : run.output.substr(start + 1), nullptr,
                                     false);
  return run;
}

std::string Directions(const nlohmann::json& verdict) {
  std::string text;
  for (const auto& t : verdict.value("transceivers", nlohmann::json::array())) {
    text += t.value("mid", std::string("?")) + ":" + t.value("currentDirection", std::string("?")) + " ";
  }
  return text;
}

TEST(SdpChromium, AcceptsTheAnswerToVideoAudioAndData) {
  const HarnessRun run = RunHarness("");
  ASSERT_FALSE(run.result.is_discarded()) << "harness printed no JSON: " << run.output;
  const auto& verdict = run.result["verdict"];
  ASSERT_TRUE(verdict.value("ok", false)) << verdict.dump() << "\nanswer:\n" << run.result.value("answer", "");
  EXPECT_EQ(Directions(verdict), "0:recvonly 1:recvonly ");

  // The browser's own offer through the parser: H.264 with RTX, Opus, the data channel, and both
  // header extensions at the ids the browser chose.
  const std::string offer = run.result.value("offer", "");
  auto info = std::make_unique<RtcOfferInfo>();
  ASSERT_EQ(ParseSdpOffer(offer.c_str(), nullptr, info.get()), 0);
  EXPECT_EQ(info->codec, kSdpCodecH264);
  EXPECT_EQ(info->packetizationMode, 1);
  EXPECT_NE(info->rtxPayloadType, 0);
  EXPECT_EQ(info->hasAudio, 1);
  EXPECT_EQ(info->audioPayloadType, 111);
  EXPECT_EQ(info->hasData, 1);
  EXPECT_NE(info->transportCcId, 0);
  EXPECT_NE(info->playoutDelayId, 0);
  EXPECT_EQ(info->nack + info->pli + info->fir + info->transportCc, 4);
  // Every UDP candidate of component 1 with a literal address is kept (at most 16).
  int usable = 0;
  for (size_t at = offer.find("a=candidate:"); at != std::string::npos; at = offer.find("a=candidate:", at + 1)) {
    const std::string line = offer.substr(at, offer.find("\r\n", at) - at);
    if (line.find(" 1 udp ") != std::string::npos && line.find(".local") == std::string::npos) ++usable;
  }
  EXPECT_EQ(info->candidateCount, usable < 16 ? usable : 16);
}

TEST(SdpChromium, AcceptsTheAnswerWithoutAudio) {
  const HarnessRun run = RunHarness("audio=0");
  ASSERT_FALSE(run.result.is_discarded()) << "harness printed no JSON: " << run.output;
  const auto& verdict = run.result["verdict"];
  ASSERT_TRUE(verdict.value("ok", false)) << verdict.dump() << "\nanswer:\n" << run.result.value("answer", "");
  EXPECT_EQ(Directions(verdict), "0:recvonly ");
}

// Debian's Chromium offers no H.265; the preference must then fall back to H.264.
TEST(SdpChromium, AnswersTheOfferedCodecWhenH265IsPreferred) {
  const HarnessRun run = RunHarness("codec=HEVC");
  ASSERT_FALSE(run.result.is_discarded()) << "harness printed no JSON: " << run.output;
  const auto& verdict = run.result["verdict"];
  ASSERT_TRUE(verdict.value("ok", false)) << verdict.dump() << "\nanswer:\n" << run.result.value("answer", "");
  const std::string answer = run.result.value("answer", "");
  const bool offeredH265 = run.result.value("offer", "").find("H265/90000") != std::string::npos;
  EXPECT_EQ(answer.find("H265/90000") != std::string::npos, offeredH265);
}

}  // namespace
