// The clipboard between the browser and the remote desktop, with xclip as the desktop's other
// program: the host's writes read back in every form and never come back as a notice, the
// notices of what xclip copies (text inline and to fetch, rich content, copied files with their
// tokens), the limits, and uploaded files put on the clipboard as a file list and an image.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "session/clipboard/clipboard_files.h"
#include "session/clipboard/clipboard_poll.h"
#include "session/clipboard/clipboard_text.h"
#include "session/transfer/clipboard_temp_dir.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using brindle::TransferContext;

class ClipboardExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    folder_ = fs::temp_directory_path() / ("clipboard-exchange-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    brindle::ResetClipboardBaseline(context_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Xclip(const std::string& arguments) {
    return CommandOutput("timeout 10 xclip -selection clipboard -display " + xvfb_.displayName() + " " + arguments);
  }
  // Another program copies `bytes` as `target`; waits until the clipboard has changed.
  void Copy(const std::string& target, const std::string& bytes) {
    const fs::path file = folder_ / "copied";
    std::ofstream(file, std::ios::binary) << bytes;
    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(brindle::test::Succeeds("timeout 10 xclip -selection clipboard -display " + xvfb_.displayName() +
                                        " -i -t '" + target + "' '" + file.string() + "'"));
    ASSERT_TRUE(
        brindle::test::WaitUntil([&] { return GetClipboardSequenceNumber() != before; }, std::chrono::seconds(5)));
  }
  std::string Poll() { return brindle::PollClipboardChange(context_).value_or("<none>"); }

  brindle::test::ScopedMachineRoot machine_;
  brindle::test::XvfbServer xvfb_;
  brindle::test::ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
  TransferContext context_;
  fs::path folder_;
};

TEST_F(ClipboardExchangeTest, TextWritesReadBackAndAreNotAnnouncedAgain) {
  std::string error;
  const std::string text(0x200000, 'a');
  ASSERT_TRUE(brindle::WriteClipboardText(context_, text, error)) << error;
  EXPECT_EQ(Poll(), "<none>");
  EXPECT_TRUE(Xclip("-o") == text);
  EXPECT_TRUE(brindle::ReadClipboardText(context_) == text);
  EXPECT_FALSE(brindle::WriteClipboardText(context_, text + "a", error));
  EXPECT_EQ(error, "Clipboard text exceeds 2 MB limit.");

  ASSERT_TRUE(brindle::WriteClipboardHtml(context_, "<b>bold</b>", "bold", error)) << error;
  EXPECT_EQ(Poll(), "<none>");
  EXPECT_EQ(Xclip("-o -t text/html"), "<b>bold</b>");
  EXPECT_EQ(Xclip("-o -t UTF8_STRING"), "bold");
  EXPECT_FALSE(brindle::WriteClipboardHtml(context_, std::string(0x100000, 'h'), std::string(0x100001, 't'), error));
  EXPECT_EQ(error, "Clipboard content exceeds 2 MB limit.");
  // Empty HTML writes the text alone.
  ASSERT_TRUE(brindle::WriteClipboardHtml(context_, "", "plain", error));
  EXPECT_EQ(Xclip("-o -t TARGETS"), "TARGETS\nTIMESTAMP\nMULTIPLE\nUTF8_STRING\nSTRING\nTEXT\n");
}

TEST_F(ClipboardExchangeTest, NoticesOfWhatAnotherProgramCopies) {
  EXPECT_EQ(Poll(), "<none>");  // nothing changed since the baseline
  Copy("UTF8_STRING", std::string(65536, 'x'));
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-text\",\"text\":\"" + std::string(65536, 'x') + "\"}");
  EXPECT_EQ(Poll(), "<none>");
  Copy("UTF8_STRING", std::string(70000, 'y'));
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-text\",\"fetch\":true}");
  EXPECT_EQ(brindle::ReadClipboardText(context_).size(), 70000u);
  Copy("text/html", "<p><img src=\"a.png\"></p>");
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-rich\"}");
  const fs::path png = folder_ / "a.png";
  ASSERT_EQ(CommandOutput("convert -size 4x4 xc:red '" + png.string() + "' 2>&1"), "");
  Copy("image/png", brindle::test::ReadFileBytes(png));
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-rich\"}");
}

TEST_F(ClipboardExchangeTest, HtmlWithoutImagesIsAnnouncedAsItsText) {
  std::string error;
  ASSERT_TRUE(brindle::WriteClipboardHtml(context_, "<p>an image of a cat</p>", "an image of a cat", error));
  context_.lastClipboardSequence = 0;  // as if another program had copied it
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-text\",\"text\":\"an image of a cat\"}");
}

TEST_F(ClipboardExchangeTest, CopiedFilesGetTokensAndTheNinthDropsTheOldest) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 9; ++i) {
    const fs::path file = folder_ / ("file " + std::to_string(i) + ".txt");
    std::ofstream(file) << "content " << i;
    Copy("text/uri-list", "file://" + folder_.string() + "/file%20" + std::to_string(i) + ".txt\r\n");
    const brindle::JsonValue notice = brindle::ParseJsonString(Poll());
    ASSERT_TRUE(brindle::IsJsonObject(notice));
    EXPECT_EQ(brindle::ReadJsonStringMember(notice, "type", ""), "clipboard-file");
    EXPECT_EQ(brindle::ReadJsonStringMember(notice, "name", ""), "file " + std::to_string(i) + ".txt");
    EXPECT_EQ(brindle::ReadJsonInt64Member(notice, "size", 0), 9);
    tokens.push_back(brindle::ReadJsonStringMember(notice, "token", ""));
    EXPECT_EQ(tokens.back().size(), 36u);
  }
  ASSERT_EQ(context_.recentClipboardFiles.size(), 8u);
  EXPECT_EQ(context_.recentClipboardFiles.front().token, tokens[1]);
  EXPECT_EQ(context_.recentClipboardFiles.back().token, tokens[8]);
  EXPECT_EQ(context_.recentClipboardFiles.back().path,
            brindle::platform::WindowsPathFromLinux((folder_ / "file 8.txt").string()));

  // A copied folder is no file: the poll goes on to the other checks.
  Copy("text/uri-list", "file://" + folder_.string() + "\r\n");
  EXPECT_EQ(Poll(), "{\"type\":\"clipboard-rich\"}");
  EXPECT_EQ(context_.recentClipboardFiles.size(), 8u);
}

TEST_F(ClipboardExchangeTest, UploadedFilesGoOnTheClipboard) {
  std::u16string tempFolder;
  std::string error;
  ASSERT_TRUE(brindle::ClipboardTempDir(tempFolder, &error)) << error;
  const fs::path temp = *brindle::platform::LinuxPathFromWindows(tempFolder);
  fs::create_directories(temp / "drop");
  const fs::path png = temp / "drop" / "picture.png";
  ASSERT_EQ(CommandOutput("convert -size 5x3 xc:blue '" + png.string() + "' 2>&1"), "");
  ASSERT_EQ(CommandOutput("convert -size 5x3 xc:green '" + (temp / "drop" / "other.jpg").string() + "' 2>&1"), "");

  ASSERT_TRUE(brindle::WriteClipboardFiles(context_, {"drop/picture.png"}, error)) << error;
  EXPECT_EQ(Poll(), "<none>");
  EXPECT_EQ(Xclip("-o -t TARGETS"),
            "TARGETS\nTIMESTAMP\nMULTIPLE\nimage/png\ntext/uri-list\nx-special/gnome-copied-files\nPreferred DropEffect\n");
  const fs::path out = folder_ / "out.png";
  Xclip("-o -t image/png > '" + out.string() + "'");
  EXPECT_EQ(brindle::test::ReadFileBytes(out), brindle::test::ReadFileBytes(png));
  EXPECT_EQ(Xclip("-o -t text/uri-list"), "file://" + png.string() + "\r\n");

  ASSERT_TRUE(brindle::WriteClipboardFiles(context_, {"drop/picture.png", "drop/other.jpg", "../escape"}, error));
  EXPECT_EQ(Xclip("-o -t TARGETS"), "TARGETS\nTIMESTAMP\nMULTIPLE\ntext/uri-list\nx-special/gnome-copied-files\nPreferred DropEffect\n");

  EXPECT_FALSE(brindle::WriteClipboardFiles(context_, {"../outside.txt", "drop/missing", "/abs"}, error));
  EXPECT_EQ(error, "No valid clipboard files.");
  fs::create_symlink(folder_, temp / "link");
  EXPECT_FALSE(brindle::WriteClipboardFiles(context_, {"link/copied"}, error));
  EXPECT_EQ(error, "No valid clipboard files.");
}

}  // namespace
