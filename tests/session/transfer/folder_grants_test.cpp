/*
 * Grants tie a destination folder to one client's address and live in a TransferContext.
 * GrantFolder() adds one, CheckGrantedFolder() tests and renews it, and with acquire set it also
 * counts a use that ReleaseFolderGrant() has to give back with the key it handed out. The tests
 * use real folders, since a path is checked on disk, and a test clock they move forward by hand.
 */
#include "session/transfer/folder_grants.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/text.h"
#include "session/transfer/destination_folder.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/test_clock.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

constexpr char kClient[] = "100.64.0.2";
constexpr char kOtherClient[] = "100.64.0.3";

// The search goes on behind the inserted text, so a replacement that contains from isn't replaced
// again. An empty from would never end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

class FolderGrantsTest : public ::testing::Test {
 protected:
  FolderGrantsTest() { fs::create_directory(temp_.path() / "Photos"); }
  // The clock is shared by the process, so time added by one test would otherwise carry over into
  // the next.
  ~FolderGrantsTest() override { platform::ResetTestClock(); }

  // Makes the folder if needed and returns its Windows path in UTF-8, so calling it again for the
  // same name is harmless.
  std::string Folder(const std::string& name) {
    fs::create_directories(temp_.path() / name);
    return WideToUtf8(platform::WindowsPathFromLinux((temp_.path() / name).string()));
  }
  GrantCheck Check(const std::string& path, bool acquire = false, const char* client = kClient) {
    return CheckGrantedFolder(context_, path, client, acquire);
  }

  test::ScopedTempDir temp_;
  TransferContext context_;
};

TEST_F(FolderGrantsTest, AGrantServesItsClientUnderAnySpellingOfThePath) {
  const std::string photos = Folder("Photos");
  // A real folder without a grant gives 403; a path that can't be a destination gives 400, as the
  // next test shows.
  EXPECT_EQ(Check(photos).status, 403);
  EXPECT_EQ(Check(photos).error, "Destination folder is not permitted.");
  ASSERT_TRUE(GrantFolder(context_, photos, kClient));
  EXPECT_TRUE(Check(photos).ok);
  EXPECT_TRUE(Check(photos + "\\").ok);
  EXPECT_TRUE(Check(Replace(photos, "\\", "/")).ok);
  // The key folds ASCII case, as Windows file systems compare names.
  std::string upper = photos;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the keys are compared, because the upper-case path need not exist on a case-sensitive
  // Linux disk.
  EXPECT_EQ(FolderGrantKey(Utf8ToWide(upper)), FolderGrantKey(Utf8ToWide(photos)));
  // Percent-encoded as the upload header carries it.
  EXPECT_TRUE(Check(Replace(photos, "\\", "%5C")).ok);
  EXPECT_EQ(Check(photos, false, kOtherClient).status, 403);
}

// Photos is granted, so the spellings with ".." and an encoded line feed fail for their form, not
// for a lack of permission. The others are empty, relative, 2049 characters long, or name a folder
// that isn't there.
TEST_F(FolderGrantsTest, MalformedDestinationsAreInvalid) {
  ASSERT_TRUE(GrantFolder(context_, Folder("Photos"), kClient));
  for (const std::string& path : {std::string(), std::string("relative"), Folder("Photos") + "\\..\\Photos",
                                  Folder("Photos") + "%0A", std::string(2049, 'a'), Folder("Photos") + "\\missing"}) {
    SCOPED_TRACE(path.substr(0, 80));
    const GrantCheck check = Check(path);
    EXPECT_EQ(check.status, 400);
    EXPECT_EQ(check.error, "Invalid destination folder.");
  }
  EXPECT_FALSE(GrantFolder(context_, "", kClient));
  EXPECT_FALSE(GrantFolder(context_, "C:\\no\\such\\folder", kClient));
}

TEST_F(FolderGrantsTest, GrantsExpireAfterFifteenIdleMinutesButNotWhileInUse) {
  const std::string photos = Folder("Photos");
  const std::string music = Folder("Music");
  ASSERT_TRUE(GrantFolder(context_, photos, kClient));
  ASSERT_TRUE(GrantFolder(context_, music, kClient));
  // Acquired and not released until further down, which keeps this grant alive however far the
  // clock moves.
  const GrantCheck acquired = Check(music, true);
  ASSERT_TRUE(acquired.ok);
  EXPECT_FALSE(acquired.key.empty());
  EXPECT_TRUE(Check(photos).key.empty());  // only acquiring hands out the key

  platform::AdvanceTestClock(kFolderGrantLifetimeMs - 1000);
  EXPECT_TRUE(Check(photos).ok);  // a use renews it
  // The check one second before the end restarted the period; now exactly one full lifetime has
  // passed without use, and that already counts as expired.
  platform::AdvanceTestClock(kFolderGrantLifetimeMs);
  EXPECT_EQ(Check(photos).status, 403);
  EXPECT_TRUE(Check(music).ok);  // an upload is still running into it

  ReleaseFolderGrant(context_, acquired.key, kClient);
  platform::AdvanceTestClock(kFolderGrantLifetimeMs - 1000);
  EXPECT_TRUE(Check(music).ok);  // 15 minutes from the upload's end
  platform::AdvanceTestClock(kFolderGrantLifetimeMs);
  EXPECT_EQ(Check(music).status, 403);
  // The grant has expired by now, so this second release may find nothing; if an entry is left,
  // its count has to stay at zero.
  ReleaseFolderGrant(context_, acquired.key, kClient);  // never below zero
  EXPECT_EQ(context_.grants.empty() ? 0 : context_.grants.front().useCount, 0);
}

TEST_F(FolderGrantsTest, SixtyFiveGrantsKeepSixtyFourAndNeverOneInUse) {
  const std::string first = Folder("f0");
  ASSERT_TRUE(GrantFolder(context_, first, kClient));
  const GrantCheck inUse = Check(first, true);
  ASSERT_TRUE(inUse.ok);
  // f1 to f64 join f0, which makes 65 grants for 64 places. The oldest is f0, but it is in use, so
  // the next oldest, f1, has to give way.
  for (int i = 1; i < 65; ++i) ASSERT_TRUE(GrantFolder(context_, Folder("f" + std::to_string(i)), kClient));
  EXPECT_EQ(context_.grants.size(), 64u);
  EXPECT_TRUE(Check(first).ok);                    // in use: kept
  EXPECT_EQ(Check(Folder("f1")).status, 403);      // the oldest idle one went
  EXPECT_TRUE(Check(Folder("f64")).ok);
}

}  // namespace
}  // namespace brindle
