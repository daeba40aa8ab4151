// The clipboard against other X clients (xclip, xsel and a silent owner of the test's own): every
// format this process sets is read back in the other client's form, every form the other client
// sets reads as the Windows format, large content travels in pieces both ways, a silent owner
// costs a bounded wait, the sequence number counts each change once, and without a display the
// clipboard is the process's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/shell32/shlobj_drop.h"
#include "platform/windows.h"
#include "tests/platform/silent_selection_owner.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using brindle::test::ScopedVariable;

std::string WideBytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}

HGLOBAL BlockOf(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

std::string BytesOf(HANDLE block) {
  if (block == nullptr) return {};
  const auto* data = static_cast<const char*>(GlobalLock(block));
  std::string bytes(data, GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

// Puts the formats on the clipboard with a message-only owner, as the host writes it.
bool SetFormats(const std::vector<std::pair<UINT, std::string>>& formats) {
  const HWND owner = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (owner == nullptr || !OpenClipboard(owner)) return false;
  bool ok = EmptyClipboard() != FALSE;
  for (const auto& [format, bytes] : formats) ok = ok && SetClipboardData(format, BlockOf(bytes)) != nullptr;
  CloseClipboard();
  DestroyWindow(owner);
  return ok;
}

// One format of the clipboard's current content, read as the host reads it (no owner window).
std::string ReadFormat(UINT format) {
  if (!OpenClipboard(nullptr)) return "<busy>";
  const std::string bytes = BytesOf(GetClipboardData(format));
  CloseClipboard();
  return bytes;
}

class ClipboardFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    folder_ = fs::temp_directory_path() / ("clipboard-formats-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Xclip(const std::string& arguments) {
    return CommandOutput("timeout 10 xclip -selection clipboard -display " + xvfb_.displayName() + " " + arguments);
  }
  // Another client takes the clipboard with `bytes` as `target`; waits until the process sees it.
  void XclipSets(const std::string& target, const std::string& bytes) {
    const fs::path file = folder_ / "input";
    std::ofstream(file, std::ios::binary) << bytes;
    const DWORD before = GetClipboardSequenceNumber();
    // xclip stays behind to serve the selection: its output must not hold the pipe open.
    ASSERT_TRUE(brindle::test::Succeeds("timeout 10 xclip -selection clipboard -display " + xvfb_.displayName() +
                                        " -i -t '" + target + "' '" + file.string() + "'"));
    ASSERT_TRUE(brindle::test::WaitUntil([&] { return GetClipboardSequenceNumber() != before; },
                                         std::chrono::seconds(5)));
  }
  std::string MadePng() {
    const fs::path png = folder_ / "made.png";
    EXPECT_EQ(CommandOutput("convert -size 9x7 gradient:red-blue '" + png.string() + "' 2>&1"), "");
    return brindle::test::ReadFileBytes(png);
  }

  brindle::test::ScopedMachineRoot machine_;
  brindle::test::XvfbServer xvfb_;
  ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
  fs::path folder_;
};

TEST_F(ClipboardFormatsTest, OtherClientsReadEveryFormatWeSet) {
  const UINT html = RegisterClipboardFormatW(u"HTML Format");
  const UINT png = RegisterClipboardFormatW(u"PNG");
  const UINT custom = RegisterClipboardFormatW(u"application/x-brindle-test");
  const std::string fragment = "<b>bold</b> caf\xC3\xA9";
  // A header with the real offsets, as BuildCfHtml makes it.
  char header[106];
  std::snprintf(header, sizeof header,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                std::size_t{105}, 105 + 20 + fragment.size() + 18, std::size_t{125}, 125 + fragment.size());
  const std::string framed = std::string(header) + "<!--StartFragment-->" + fragment + "<!--EndFragment-->" + '\0';
  const std::string pngBytes = MadePng();
  ASSERT_TRUE(SetFormats({{CF_UNICODETEXT, WideBytes(u"caf\u00E9 text")},
                          {html, framed},
                          {png, pngBytes},
                          {custom, "raw\x01bytes"}}));
  EXPECT_EQ(Xclip("-o -t TARGETS"),
            "TARGETS\nTIMESTAMP\nMULTIPLE\nUTF8_STRING\nSTRING\nTEXT\ntext/html\nimage/png\napplication/x-brindle-test\n");
  EXPECT_EQ(Xclip("-o"), "caf\xC3\xA9 text");
  EXPECT_EQ(CommandOutput("timeout 10 xsel -b -o --display " + xvfb_.displayName()), "caf\xC3\xA9 text");
  EXPECT_EQ(Xclip("-o -t text/html"), fragment);
  const fs::path out = folder_ / "out.png";
  Xclip("-o -t image/png > '" + out.string() + "'");
  EXPECT_EQ(brindle::test::ReadFileBytes(out), pngBytes);
  EXPECT_EQ(Xclip("-o -t application/x-brindle-test"), "raw\x01bytes");
}

TEST_F(ClipboardFormatsTest, BitmapsAreOfferedAsPngAndFilesAsUris) {
  // A 2 x 2 BITMAPV5HEADER bitmap, bottom row first: red, green / blue, white (top row).
  std::string dib(124, '\0');
  const std::uint32_t v5[] = {124, 2, 2};
  std::memcpy(dib.data(), v5, sizeof v5);
  const std::uint16_t planesAndBits[] = {1, 32};
  std::memcpy(dib.data() + 12, planesAndBits, 4);
  const std::uint32_t rest[] = {3 /* BI_BITFIELDS */, 16, 0, 0, 0, 0, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  std::memcpy(dib.data() + 16, rest, sizeof rest);
  const unsigned char pixels[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  dib.append(reinterpret_cast<const char*>(pixels), sizeof pixels);

  const fs::path file = folder_ / "a file #1.txt";
  std::ofstream(file) << "x";
  const std::u16string windowsPath = brindle::platform::WindowsPathFromLinux(file.string());
  DROPFILES header{};
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::string drop(reinterpret_cast<const char*>(&header), sizeof header);
  drop += WideBytes(windowsPath) + std::string(2, '\0');

  ASSERT_TRUE(SetFormats({{CF_DIBV5, dib}, {CF_HDROP, drop}}));
  const fs::path out = folder_ / "dib.png";
  Xclip("-o -t image/png > '" + out.string() + "'");
  EXPECT_EQ(CommandOutput("convert '" + out.string() + "' -depth 8 txt:- | tail -n +2 | awk '{print $3}'"),
            "#0000FFFF\n#FFFFFFFF\n#FF0000FF\n#00FF00FF\n");
  const std::string uri = "file://" + folder_.string() + "/a%20file%20%231.txt";
  EXPECT_EQ(Xclip("-o -t text/uri-list"), uri + "\r\n");
  EXPECT_EQ(Xclip("-o -t x-special/gnome-copied-files"), "copy\n" + uri);
}

TEST_F(ClipboardFormatsTest, WeReadEveryFormatOtherClientsSet) {
  XclipSets("UTF8_STRING", "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_EQ(ReadFormat(CF_UNICODETEXT), WideBytes(u"\u00E9t\u00E9"));

  XclipSets("text/html", "<i>x</i>");
  const std::string html = ReadFormat(RegisterClipboardFormatW(u"HTML Format"));
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.back(), '\0');
  const auto start = html.find("StartFragment:");
  const auto end = html.find("EndFragment:");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::size_t from = std::stoul(html.substr(start + 14, 10));
  const std::size_t to = std::stoul(html.substr(end + 12, 10));
  EXPECT_EQ(html.substr(from, to - from), "<i>x</i>");
  EXPECT_EQ(html.substr(0, 23), "Version:0.9\r\nStartHTML:");

  const std::string pngBytes = MadePng();
  XclipSets("image/png", pngBytes);
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(u"PNG")));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(ReadFormat(RegisterClipboardFormatW(u"PNG")), pngBytes);

  const fs::path file = folder_ / "b c.txt";
  std::ofstream(file) << "y";
  XclipSets("text/uri-list", "# a comment\r\nfile://" + folder_.string() + "/b%20c.txt\r\nhttps://example.invalid/\r\n");
  const std::string drop = ReadFormat(CF_HDROP);
  ASSERT_GE(drop.size(), sizeof(DROPFILES));
  DROPFILES header;
  std::memcpy(&header, drop.data(), sizeof header);
  EXPECT_EQ(header.pFiles, 20u);
  EXPECT_TRUE(header.fWide);
  std::u16string list((drop.size() - 20) / 2, u'\0');
  std::memcpy(list.data(), drop.data() + 20, list.size() * 2);
  EXPECT_EQ(list, brindle::platform::WindowsPathFromLinux(file.string()) + std::u16string(2, u'\0'));

  XclipSets("application/x-other", "opaque");
  const UINT other = RegisterClipboardFormatW(u"application/x-other");
  EXPECT_TRUE(IsClipboardFormatAvailable(other));
  EXPECT_EQ(ReadFormat(other), "opaque");
}

TEST_F(ClipboardFormatsTest, LargeContentTravelsInPiecesBothWays) {
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
  std::u16string wide(big.begin(), big.end());
  ASSERT_TRUE(SetFormats({{CF_UNICODETEXT, WideBytes(wide)}}));
  const fs::path out = folder_ / "big.out";
  Xclip("-o > '" + out.string() + "'");
  EXPECT_TRUE(brindle::test::ReadFileBytes(out) == big);

  const std::string other = big + "from xclip";
  XclipSets("UTF8_STRING", other);
  const std::u16string otherWide(other.begin(), other.end());
  EXPECT_TRUE(ReadFormat(CF_UNICODETEXT) == WideBytes(otherWide));
}

TEST_F(ClipboardFormatsTest, AnOwnerThatNeverAnswersCostsABoundedWait) {
  brindle::test::SilentSelectionOwner silent(xvfb_.displayName());
  ASSERT_TRUE(silent.owns());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(ReadFormat(CF_UNICODETEXT), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ClipboardFormatsTest, EachChangeCountsOnce) {
  const DWORD start = GetClipboardSequenceNumber();
  ASSERT_TRUE(SetFormats({{CF_UNICODETEXT, WideBytes(u"ours")}}));
  const DWORD afterOwnWrite = GetClipboardSequenceNumber();
  EXPECT_EQ(afterOwnWrite, start + 2);  // EmptyClipboard and SetClipboardData
  // Our own ownership notice from the server changes nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(GetClipboardSequenceNumber(), afterOwnWrite);
  XclipSets("UTF8_STRING", "theirs");
  EXPECT_EQ(GetClipboardSequenceNumber(), afterOwnWrite + 1);
  // Our content is gone once another client took the clipboard.
  EXPECT_EQ(ReadFormat(CF_UNICODETEXT), WideBytes(u"theirs"));
}

TEST_F(ClipboardFormatsTest, OpenIsRefusedWhileAnotherThreadHoldsIt) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL opened = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    opened = OpenClipboard(nullptr);
    error = GetLastError();
    SetLastError(0);
    EXPECT_FALSE(EmptyClipboard());
  });
  other.join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseClipboard());
}

TEST(ClipboardWithoutDisplayTest, TheProcessKeepsItsOwnContent) {
  brindle::test::ScopedMachineRoot machine;
  ScopedVariable display("DISPLAY", std::nullopt);
  const DWORD start = GetClipboardSequenceNumber();
  ASSERT_TRUE(SetFormats({{CF_UNICODETEXT, WideBytes(u"kept")}}));
  EXPECT_EQ(GetClipboardSequenceNumber(), start + 2);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_EQ(ReadFormat(CF_UNICODETEXT), WideBytes(u"kept"));
  EXPECT_EQ(ReadFormat(CF_HDROP), "");
}

TEST(ClipboardFormatNamesTest, RegisteredNamesReadBack) {
  brindle::test::ScopedMachineRoot machine;
  const UINT format = RegisterClipboardFormatW(u"Preferred DropEffect");
  ASSERT_GE(format, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(u"preferred dropeffect"), format);
  char16_t name[64];
  EXPECT_EQ(GetClipboardFormatNameW(format, name, 64), 20);
  EXPECT_EQ(std::u16string(name), u"Preferred DropEffect");
  EXPECT_EQ(GetClipboardFormatNameW(format, name, 5), 4);
  EXPECT_EQ(std::u16string(name), u"Pref");
  EXPECT_EQ(GetClipboardFormatNameW(CF_UNICODETEXT, name, 64), 0);
}

}  // namespace
