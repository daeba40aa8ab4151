#include "foundation/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleUser("tester"); }
  void TearDown() override { unsetenv(platform::kLocalSystemVariable); }

  void SetConsoleUser(const std::string& name) {
    fs::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user", std::ios::trunc) << name << "\n" << home_.path().string() << "\n";
  }
  fs::path MachineFolder() const { return machine_.path() / "C" / "ProgramData" / "Brindle"; }
  fs::path MachineFile() const { return MachineFolder() / "settings.json"; }
  fs::path UserFile(const std::string& user) const {
    return machine_.path() / "C" / "Users" / user / "AppData" / "Local" / "Brindle" / "settings.json";
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static std::string Loaded() { return SerializeJson(LoadSettings(), false); }
  static bool Save(const std::string& key, const std::string& value, std::string* error = nullptr) {
    return SaveSettings([&](JsonRef root) { SetJsonStringMember(root, key.c_str(), value); }, error);
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(MachineFolder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir home_;
};

TEST_F(SettingsStoreTest, NoFileAnywhere) {
  EXPECT_EQ(Loaded(), "{}");
  std::string error = "untouched";
  ASSERT_TRUE(Save("skippedUpdateVersion", "1.2.3", &error)) << error;
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(Loaded(), R"({"skippedUpdateVersion":"1.2.3"})");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, GoldenBytes) {
  ASSERT_TRUE(SaveSettings(
      [](JsonRef root) {
        JsonRef direct = AddJsonObjectMember(root, "directNetwork");
        SetJsonBoolMember(direct, "enabled", true);
        SetJsonIntMember(direct, "port", 7444);
        SetJsonStringMember(direct, "token", "0123456789abcdef0123456789abcdef");
        AddJsonObjectMember(root, "wolPeers");
        SetJsonStringMember(root, "skippedUpdateVersion", "");
      },
      nullptr));
  EXPECT_EQ(Read(MachineFile()),
            "{\n"
            "  \"directNetwork\": {\n"
            "    \"enabled\": true,\n"
            "    \"port\": 7444,\n"
            "    \"token\": \"0123456789abcdef0123456789abcdef\"\n"
            "  },\n"
            "  \"wolPeers\": {},\n"
            "  \"skippedUpdateVersion\": \"\"\n"
            "}\n");
}

TEST_F(SettingsStoreTest, FolderAndFileAreOwnerOnly) {
  ASSERT_TRUE(Save("directNetwork", "secret"));
  struct stat folder {}, file {};
  ASSERT_EQ(stat(MachineFolder().c_str(), &folder), 0);
  ASSERT_EQ(stat(MachineFile().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 077, 0u) << std::oct << folder.st_mode;
  EXPECT_EQ(file.st_mode & 077, 0u) << std::oct << file.st_mode;
  EXPECT_NE(file.st_mode & S_IRUSR, 0u);
  EXPECT_NE(file.st_mode & S_IWUSR, 0u);
  // Every later replace keeps the file owner-only.
  fs::permissions(MachineFile(), fs::perms::all);
  ASSERT_TRUE(Save("again", "1"));
  ASSERT_EQ(stat(MachineFile().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 077, 0u) << std::oct << file.st_mode;
}

TEST_F(SettingsStoreTest, KeysKeepTheirOrderAndOneFinalLineFeed) {
  Write(MachineFile(), "{\"b\": 1, \"unknown\": {\"x\": [1, 2]}, \"a\": \"z\"}");
  ASSERT_TRUE(Save("b", "again"));
  ASSERT_TRUE(Save("c", "new"));
  EXPECT_EQ(Loaded(), R"({"b":"again","unknown":{"x":[1,2]},"a":"z","c":"new"})");
  const std::string text = Read(MachineFile());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

TEST_F(SettingsStoreTest, ArrayFileLoadsEmptyAndIsReplaced) {
  Write(MachineFile(), "[1, 2, 3]");
  EXPECT_EQ(Loaded(), "{}");
  ASSERT_TRUE(Save("k", "v"));
  EXPECT_EQ(Read(MachineFile()), "{\n  \"k\": \"v\"\n}\n");
}

TEST_F(SettingsStoreTest, DamagedFileIsNeverOverwritten) {
  const struct {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"invalid JSON", "{\"directNetwork\": {\"token\": \"keep\"", "Settings file is not valid JSON"},
      {"not UTF-8", "{\"k\": \"\xff\"}", "Settings file is not valid JSON"},
      {"one byte over the limit", "{\"k\": \"" + std::string(0x1000000 - 8, 'x') + "\"}", "Could not read settings file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(MachineFile(), c.content);
    EXPECT_EQ(Loaded(), "{}");
    std::string error;
    EXPECT_FALSE(Save("directNetwork", "lost?", &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Read(MachineFile()) == c.content, true);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.json"});
  }
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeverOverwritten) {
  fs::create_directories(MachineFile());  // A folder where the file should be cannot be opened.
  EXPECT_EQ(Loaded(), "{}");
  std::string error;
  EXPECT_FALSE(Save("k", "v", &error));
  EXPECT_EQ(error, "Could not read settings file");
  EXPECT_TRUE(fs::is_directory(MachineFile()));
}

TEST_F(SettingsStoreTest, FileOfExactlyTheLimitIsRead) {
  const std::string exact = "{\"k\": \"" + std::string(0x1000000 - 9, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 0x1000000u);
  Write(MachineFile(), exact);
  EXPECT_EQ(ReadJsonStringMember(LoadSettings(), "k", "").size(), 0x1000000u - 9);
  // Its pretty form would pass the limit, and a file the store cannot read back is never written.
  std::string error;
  EXPECT_FALSE(Save("small", "1", &error));
  EXPECT_EQ(error, "Could not write settings file");
  EXPECT_EQ(Read(MachineFile()), exact);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, PerUserFileOfEarlierVersions) {
  const std::string user = "{\"wolPeers\": {\"n1\": {\"name\": \"pc\"}}}";
  Write(UserFile("tester"), user);
  EXPECT_EQ(Loaded(), R"({"wolPeers":{"n1":{"name":"pc"}}})");
  ASSERT_TRUE(Save("skippedUpdateVersion", "2.0"));
  EXPECT_EQ(Loaded(), R"({"wolPeers":{"n1":{"name":"pc"}},"skippedUpdateVersion":"2.0"})");
  EXPECT_EQ(Read(UserFile("tester")), user);
  // Once the machine-wide file exists the per-user file is no longer read.
  Write(UserFile("tester"), "{\"other\": 1}");
  EXPECT_EQ(Loaded(), R"({"wolPeers":{"n1":{"name":"pc"}},"skippedUpdateVersion":"2.0"})");
}

TEST_F(SettingsStoreTest, EmptyMachineFileFallsBackToThePerUserFile) {
  Write(MachineFile(), "");
  Write(UserFile("tester"), "{\"a\": 1}");
  EXPECT_EQ(Loaded(), R"({"a":1})");
  ASSERT_TRUE(Save("b", "2"));
  EXPECT_EQ(Loaded(), R"({"a":1,"b":"2"})");
}

TEST_F(SettingsStoreTest, LocalSystemReadsTheConsoleUsersFile) {
  Write(UserFile("alice"), "{\"from\": \"alice\"}");
  Write(UserFile("tester"), "{\"from\": \"tester\"}");
  setenv(platform::kLocalSystemVariable, "1", 1);
  SetConsoleUser("alice");
  EXPECT_EQ(Loaded(), R"({"from":"alice"})");
  fs::remove(machine_.path() / "session" / "console-user");  // Nobody signed in: no per-user file.
  EXPECT_EQ(Loaded(), "{}");
}

TEST_F(SettingsStoreTest, PlantedTemporaryNameIsRemovedNotFollowed) {
  ASSERT_TRUE(Save("first", "1"));
  const fs::path victim = home_.path() / "victim";
  Write(victim, "precious");
  const std::string temporary = "settings.json." + std::to_string(GetCurrentProcessId()) + "." +
                                std::to_string(GetCurrentThreadId()) + ".tmp";
  fs::create_symlink(victim, MachineFolder() / temporary);
  ASSERT_TRUE(Save("second", "2"));
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_EQ(Loaded(), R"({"first":"1","second":"2"})");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMade) {
  Write(MachineFolder(), "a file where the folder belongs");
  std::string error;
  EXPECT_FALSE(Save("k", "v", &error));
  EXPECT_EQ(error, "Could not write settings file");
}

TEST_F(SettingsStoreTest, ConcurrentThreadsLoseNothing) {
  constexpr int kThreads = 8, kSaves = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kSaves; ++i) {
        const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(SaveSettings([&](JsonRef root) { SetJsonIntMember(root, key.c_str(), i); }, nullptr));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(GetJsonSize(LoadSettings()), static_cast<std::size_t>(kThreads * kSaves));
}

TEST_F(SettingsStoreTest, ConcurrentProcessesLoseNothing) {
  constexpr int kChildren = 3, kSaves = 30;
  std::vector<HANDLE> children;
  for (int c = 0; c < kChildren; ++c) {
    const std::u16string program = platform::WindowsPathFromLinux((test::BinDir() / "brindle_settings_writer").string());
    std::u16string commandLine = u"\"" + program + u"\" p" + Utf8ToWide(std::to_string(c)) + u" " +
                                 Utf8ToWide(std::to_string(kSaves));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    CloseHandle(info.hThread);
    children.push_back(info.hProcess);
  }
  for (int i = 0; i < kSaves; ++i) {
    const std::string key = "main-" + std::to_string(i);
    EXPECT_TRUE(SaveSettings([&](JsonRef root) { SetJsonIntMember(root, key.c_str(), i); }, nullptr));
  }
  for (HANDLE child : children) {
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(child, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(child);
  }
  const JsonValue settings = LoadSettings();
  EXPECT_EQ(GetJsonSize(settings), static_cast<std::size_t>((kChildren + 1) * kSaves));
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kSaves; ++i) {
      const std::string key = "p" + std::to_string(c) + "-" + std::to_string(i);
      EXPECT_TRUE(GetJsonMember(settings, key.c_str())) << key;
    }
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace brindle
