/*
 * Checks, on a real temporary directory, how names are chosen for uploaded files and dropped
 * folders when something already has the wanted name. The fixture hands the directory to the code
 * under test as a Windows path, and its helper reduces a created file's full path to the bare name
 * that the tests compare. What one call leaves on disk decides what a later call returns, so the
 * order of calls within a test matters. The drop test also depends on a shared context and on a
 * test clock, which the fixture resets afterwards.
 */
#include "session/transfer/unique_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/test_clock.h"
#include "platform/windows.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

class UniqueNamesTest : public ::testing::Test {
 protected:
  // The drop test moves the clock forward by about two lifetimes; without the reset that shift
  // would carry into later tests.
  ~UniqueNamesTest() override { platform::ResetTestClock(); }
  std::u16string Base() const { return platform::WindowsPathFromLinux(temp_.path().string()); }
  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // the next call looks.
  void Touch(const std::string& name) { std::ofstream(temp_.path() / name) << "old"; }
  // The name CreateUniqueFile chose, its handle closed.
  std::string Create(const std::u16string& name) {
    UploadTarget target;
    std::string error;
    // A failure comes back as text that matches no expected name, so the comparison fails and
    // prints the reason.
    if (!CreateUniqueFile(Base(), name, target, &error)) return "error: " + error;
    // The extra 1 skips the separator between the base folder and the name.
    return WideToUtf8(target.path.substr(Base().size() + 1));
  }

  test::ScopedTempDir temp_;
  TransferContext context_;
};

TEST_F(UniqueNamesTest, CollisionsAreNumberedBeforeTheExtension) {
  // The number goes before the last dot, so archive.tar.gz keeps ".gz" as its extension. A leading
  // dot starts no extension, which puts the number at the end of .profile.
  struct Case {
    const char* existing;
    const char16_t* name;
    const char* created;
  } cases[] = {{nullptr, u"fresh.txt", "fresh.txt"},
               {"report.pdf", u"report.pdf", "report (1).pdf"},
               {"archive.tar.gz", u"archive.tar.gz", "archive.tar (1).gz"},
               {".profile", u".profile", ".profile (1)"},
               {"README", u"README", "README (1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    if (c.existing) Touch(c.existing);
    EXPECT_EQ(Create(c.name), c.created);
  }
  // report.pdf and report (1).pdf are still there from the loop, so 2 is the first free number.
  EXPECT_EQ(Create(u"report.pdf"), "report (2).pdf");
  EXPECT_EQ(test::ReadFileBytes(temp_.path() / "report.pdf"), "old");
}

TEST_F(UniqueNamesTest, AfterNineHundredNinetyNineTheNameGetsAGuid) {
  Touch("report.pdf");
  for (int n = 1; n <= 999; ++n) Touch("report (" + std::to_string(n) + ").pdf");
  const std::string created = Create(u"report.pdf");
  // 36 characters of GUID, one hyphen and the 10 of "report.pdf" make 47. The assertion stops the
  // test here because substr(36) would throw on a shorter name.
  ASSERT_EQ(created.size(), 36u + 1 + 10) << created;
  EXPECT_EQ(created.substr(36), "-report.pdf");
  EXPECT_EQ(created[8], '-');
}

TEST_F(UniqueNamesTest, APlantedLinkIsNeverWrittenThrough) {
  test::ScopedTempDir elsewhere;
  const fs::path target = elsewhere.path() / "secret";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, temp_.path() / "a.txt");
  // A check that follows links would find nothing behind this one and take b.txt as free; creating
  // the file would then make "dangling" in the other folder.
  fs::create_symlink(elsewhere.path() / "dangling", temp_.path() / "b.txt");
  EXPECT_EQ(Create(u"a.txt"), "a (1).txt");
  EXPECT_EQ(Create(u"b.txt"), "b (1).txt");
  EXPECT_EQ(test::ReadFileBytes(target), "keep");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "dangling"));
}

TEST_F(UniqueNamesTest, RacingUploadsOfOneNameGetDistinctFiles) {
  constexpr int kUploads = 16;
  std::vector<std::string> names(kUploads);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
  // index is captured by value because the loop goes on changing it.
  for (int i = 0; i < kUploads; ++i) threads.emplace_back([&, i] { names[i] = Create(u"same.bin"); });
  for (auto& thread : threads) thread.join();
  const std::set<std::string> distinct(names.begin(), names.end());
  // Sixteen uploads should take the plain name and the numbers 1 to 15; two threads that settled
  // on one name would shrink the set.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kUploads));
  EXPECT_TRUE(distinct.count("same.bin"));
  EXPECT_TRUE(distinct.count("same (15).bin"));
}

TEST_F(UniqueNamesTest, DestinationFoldersAreReusedAndNeverLinks) {
  std::u16string folder;
  std::string error;
  ASSERT_TRUE(CreateDestinationDirs(Base(), {"a", "b"}, folder, &error));
  EXPECT_TRUE(fs::is_directory(temp_.path() / "a" / "b"));
  // The first two levels exist by now and are accepted as they are; just "c" is new.
  ASSERT_TRUE(CreateDestinationDirs(Base(), {"a", "b", "c"}, folder, &error));
  EXPECT_EQ(folder, Base() + u"\\a\\b\\c");

  test::ScopedTempDir elsewhere;
  // The link sits in the middle of the path, so following it would create "x" outside the base
  // folder.
  fs::create_directory_symlink(elsewhere.path(), temp_.path() / "a" / "link");
  EXPECT_FALSE(CreateDestinationDirs(Base(), {"a", "link", "x"}, folder, &error));
  EXPECT_EQ(error, "Invalid destination directory");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "x"));
  Touch("plain");
  EXPECT_FALSE(CreateDestinationDirs(Base(), {"plain"}, folder, &error));
  EXPECT_EQ(error, "Invalid destination directory");
}

TEST_F(UniqueNamesTest, ADropKeepsItsTopFolderForAnHour) {
  fs::create_directory(temp_.path() / "Photos");
  // The existing Photos folder was not made by this drop, so the drop gets the next free name and
  // the folder is created at once.
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T1", "Photos"), "Photos (1)");
  EXPECT_TRUE(fs::is_directory(temp_.path() / "Photos (1)"));
  // Every later entry of the same drop: the same folder, nothing created.
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T1", "Photos"), "Photos (1)");
  EXPECT_FALSE(fs::exists(temp_.path() / "Photos (2)"));
  // Another drop, or another destination, gets its own.
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T2", "Photos"), "Photos (2)");
  EXPECT_EQ(UniqueName(context_, Base(), "desktop", "T1", "Photos"), "Photos (3)");

  platform::AdvanceTestClock(kNameReservationLifetimeMs - 1000);
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T1", "Photos"), "Photos (1)");  // renewed
  // One second past the lifetime counted from the last use, T1 has lost its name. Photos and
  // numbers 1 to 3 are on disk, so it now gets 4.
  platform::AdvanceTestClock(kNameReservationLifetimeMs + 1000);
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T1", "Photos"), "Photos (4)");
  EXPECT_EQ(UniqueName(context_, Base(), "downloads", "T9", "New"), "New");
}

TEST_F(UniqueNamesTest, TheReservationCacheReplacesTheLeastRecentlyUsed) {
  NameReservationCache cache;
  for (std::size_t i = 0; i < kMaxNameReservations; ++i) ReserveNameLru(cache, "k" + std::to_string(i), u"n", 0);
  // k0 was reserved first and would be the one to go; the raised stamp makes k1 the oldest, so the
  // new key lands in slot 1 while the size stays at the limit.
  cache.entries[0].stamp = cache.counter + 100;  // k0 used most recently
  ReserveNameLru(cache, "new", u"n", 0);
  EXPECT_EQ(cache.entries.size(), kMaxNameReservations);
  EXPECT_EQ(cache.entries[0].key, "k0");
  EXPECT_EQ(cache.entries[1].key, "new");
}

}  // namespace
}  // namespace brindle
