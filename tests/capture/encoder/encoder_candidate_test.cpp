// The selection's verdicts and order: the real-time test at its edges, the rank with its ties and
// NaN, the 95th-percentile index, the candidate names and the choice cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/encoder/encoder_candidate.h"
#include "capture/encoder/encoder_choice_cache.h"

namespace brindle {
namespace {

// Takes the 95th percentile before the mean, the order of the stats' own fields; swapping two
// arguments would still compile and change the expected ranks.
EncoderProbeResult Result(const char* name, double p95, double mean, double depth, bool onCapture) {
  return {{name, name, nullptr}, {p95, mean, depth, onCapture}};
}

std::vector<std::string> Names(const std::vector<EncoderProbeResult>& results) {
  std::vector<std::string> names;
  for (const auto& result : results) names.push_back(result.candidate.displayName);
  return names;
}

// At 60 fps a frame lasts 16.67 ms, so a mean of 16.6 passes and 16.7 fails. The depth limit is
// inclusive, the time limit is not: fps 0 counts as 1, where 999 ms passes and exactly 1000 ms
// fails.
TEST(IsRealTimeProbe, MeanBelowOneFrameAndDepthAtMostOnePointZeroFive) {
  struct Case {
    double mean, depth;
    int fps;
    bool realTime;
  } cases[] = {{16.6, 1.0, 60, true},  {16.7, 1.0, 60, false}, {10, 1.05, 60, true},
               {10, 1.06, 60, false}, {999, 0, 0, true},      {1000, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mean) + " ms, depth " + std::to_string(c.depth));
    EXPECT_EQ(IsRealTimeProbe({5, c.mean, c.depth, true}, c.fps), c.realTime);
  }
}

// Class outweighs every timing: "slow other" has the smallest p95, 1 ms, and still comes last,
// because its mean of 30 ms misses the frame time and it is not on the capture GPU.
TEST(SortByRank, ClassThenP95ThenMeanWithProbeOrderForTies) {
  std::vector<EncoderProbeResult> results = {
      Result("slow capture", 3, 20, 1, true),     // class 2
      Result("fast other", 9, 5, 1, false),       // class 1
      Result("capture b", 4, 6, 1, true),         // class 0
      Result("capture a", 4, 5, 1, true),         // class 0, same p95, smaller mean
      Result("tie first", 4, 5, 1, true),         // equal to "capture a": keeps its place after it
      Result("slow other", 1, 30, 2, false),      // class 3
  };
  SortByRank(results, 60);
  EXPECT_EQ(Names(results), (std::vector<std::string>{"capture a", "tie first", "capture b", "fast other",
                                                     "slow capture", "slow other"}));
}

TEST(SortByRank, NaNIsNeverSmaller) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<EncoderProbeResult> results = {Result("measured later", 5, 8, 1, true),
                                             Result("nan p95", nan, 6, 1, true)};
  SortByRank(results, 60);
  // p95 values that do not compare leave the mean to decide.
  EXPECT_EQ(Names(results), (std::vector<std::string>{"nan p95", "measured later"}));
  // With no comparable number at all, neither result ranks before the other, so the sort has to be
  // stable to keep probe order.
  results = {Result("first", nan, nan, 1, true), Result("second", nan, nan, 1, true)};
  SortByRank(results, 60);
  EXPECT_EQ(Names(results), (std::vector<std::string>{"first", "second"}));
  // Both directions must be false: a NaN neither wins nor loses, which makes the two ranks a tie.
  EXPECT_FALSE(RanksBefore({0, nan, nan}, {0, 1, 1}));
  EXPECT_FALSE(RanksBefore({0, 1, 1}, {0, nan, nan}));
}

// For 6 samples 0.95 * 6 = 5.7 rounds up to 6, giving index 5, the largest sample. At 20 the
// product is exactly 19, so index 18 is the first here to leave the largest sample out.
TEST(Percentile95Index, IsCeilingOfNinetyFivePercentMinusOne) {
  EXPECT_EQ(Percentile95Index(1), 0u);
  EXPECT_EQ(Percentile95Index(6), 5u);
  EXPECT_EQ(Percentile95Index(15), 14u);
  EXPECT_EQ(Percentile95Index(20), 18u);
  EXPECT_EQ(Percentile95Index(100), 94u);
}

// Only 1 selects HEVC; an unknown codec number such as 7 falls back to H.264.
TEST(EncoderCandidateNames, OneHardwareNamePerCodec) {
  EXPECT_EQ(EncoderCandidateNames(1), (std::vector<std::string>{"hevc_mf"}));
  EXPECT_EQ(EncoderCandidateNames(0), (std::vector<std::string>{"h264_mf"}));
  EXPECT_EQ(EncoderCandidateNames(7), (std::vector<std::string>{"h264_mf"}));
}

// The cache is one instance for the whole process, so the test empties it before and after to keep
// entries from leaking between tests.
TEST(EncoderChoiceCache, RemembersPerWholeKeyAndOverwrites) {
  EncoderChoiceCache& cache = EncoderChoiceCache::Instance();
  cache.Clear();
  const EncoderCacheKey key{0, 0x1001, 1920, 1080, 60, 1, 0};
  EXPECT_FALSE(cache.Find(key));
  cache.Remember(key, "hevc_mf");
  cache.Remember(key, "hevc_mf (GPU 1)");
  // A miss becomes an empty string here and fails the comparison, where dereferencing the empty
  // result would be undefined.
  EXPECT_EQ(cache.Find(key).value_or(""), "hevc_mf (GPU 1)");
  EncoderCacheKey other = key;
  other.profile = 2;
  EXPECT_FALSE(cache.Find(other));
  cache.Clear();
}

}  // namespace
}  // namespace brindle
