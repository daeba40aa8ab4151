// Version parsing and ordering as manifests write them, digests and mirror lists.
#include "setup/update/update_version.h"

#include <gtest/gtest.h>

#include "foundation/json_parser.h"

namespace brindle {
namespace {

TEST(ParseSemVerTest, ReadsTwoOrThreeNumbersAndTheirPreRelease) {
  // The large numbers sit on the edges of int: 2147483647 is the highest value accepted,
  // 2147483648 is one too many, and 4294967296 is 2^32, which would wrap to 0 in 32 bits and look
  // valid.
  struct Case {
    const char* text;
    bool valid;
    int major, minor, patch;
    const char* preRelease;
  } cases[] = {
      {"2.1.0", true, 2, 1, 0, ""},
      {"v2.1.0", true, 2, 1, 0, ""},
      {"V2.1.0", true, 2, 1, 0, ""},
      {"2.1.0+build.7", true, 2, 1, 0, ""},
      {"2.1", true, 2, 1, 0, ""},
      {"2.1.0-beta.1", true, 2, 1, 0, "beta.1"},
      {"2.1.0-rc1+meta-data", true, 2, 1, 0, "rc1"},
      {" 3. 4.5", true, 3, 4, 5, ""},
      {"1.2.3.4", true, 1, 2, 3, ""},
      {"-1.2.3", false},  // The dash starts a pre-release, leaving no numbers.
      {"2147483647.0.0", true, 2147483647, 0, 0, ""},
      {"2", false},
      {"", false},
      {"release", false},
      {"2 .1.0", false},
      {"4294967296.0.0", false},
      {"1.2147483648.0", false},
      {"1.2.99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SemVer version = ParseSemVer(c.text);
    EXPECT_EQ(version.valid, c.valid);
    // Invalid rows leave preRelease null, and comparing a std::string with a null pointer is
    // undefined, so the loop must continue before reaching that check. The sum shows that numbers
    // read before the failure are not kept, such as the 1 of "1.2147483648.0".
    if (!c.valid) {
      EXPECT_EQ(version.major + version.minor + version.patch, 0);
      continue;
    }
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(version.patch, c.patch);
    EXPECT_EQ(version.preRelease, c.preRelease);
  }
}

TEST(IsVersionNewerTest, OrdersNumbersThenReleasesThenPreReleasesByteWise) {
  // Pre-releases compare as bytes, so "rc10" sorts below "rc9" because '1' is less than '9'. A
  // missing patch counts as 0, which makes "v2.1" equal to "2.1.0". Text that doesn't parse gives
  // false on either side, as with "junk" and the lone "2".
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"2.1.0", "2.1.0-rc1", true},   {"2.1.0-rc1", "2.1.0", false}, {"2.1.0-rc2", "2.1.0-rc1", true},
      {"2.1.0-rc10", "2.1.0-rc9", false}, {"2.10.0", "2.9.9", true},  {"2.1.0", "2.1.0", false},
      {"v2.1", "2.1.0", false},        {"3.0.0", "2", false},         {"junk", "1.0.0", false},
      {"1.0.1", "1.0.0", true},        {"1.0.0", "1.0.1", false},     {"99.0.0", "1.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(IsVersionNewer(c.candidate, c.current), c.newer);
  }
}

TEST(UpdateManifestValuesTest, DigestsAndMirrorLists) {
  const std::string digest(64, 'a');
  EXPECT_TRUE(IsSha256Hex(digest));
  // Digits and both letter cases make 22 characters, and 42 zeros fill them up to 64.
  EXPECT_TRUE(IsSha256Hex("0123456789ABCDEFabcdef" + std::string(42, '0')));
  EXPECT_FALSE(IsSha256Hex(digest.substr(1)));
  EXPECT_FALSE(IsSha256Hex(digest + "a"));
  EXPECT_FALSE(IsSha256Hex(std::string(63, 'a') + "g"));

  const JsonValue manifest = ParseJson(R"({"urls": ["https://a.invalid/x", "", 7, null, "https://b.invalid/x"],
                                           "notArray": "https://c.invalid/x"})");
  // Reading appends to the list and passes over empty strings and values that aren't strings, so
  // "kept" stays in front.
  std::vector<std::string> urls = {"kept"};
  ReadJsonStringArray(GetJsonMember(manifest, "urls"), urls);
  EXPECT_EQ(urls, (std::vector<std::string>{"kept", "https://a.invalid/x", "https://b.invalid/x"}));
  // A plain string is not taken as a list of one, and neither call clears what was already read.
  ReadJsonStringArray(GetJsonMember(manifest, "notArray"), urls);
  ReadJsonStringArray(GetJsonMember(manifest, "absent"), urls);
  EXPECT_EQ(urls.size(), 3u);
  EXPECT_EQ(GetPlatformKey(), "windows-x64");
}

}  // namespace
}  // namespace brindle
