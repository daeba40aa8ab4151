// Image files as clipboard bitmaps: the version 5 header byte for byte, the pixels of PNG, JPEG,
// GIF, BMP and WebP files made by ImageMagick (the DIB with a file header equals the source by
// compare -metric AE), the PNG file kept as it is, and the limits of file, side and pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "session/clipboard/clipboard_image.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"

namespace {

namespace fs = std::filesystem;

// Copies the whole global memory block into a string, so the size checks below measure what
// GlobalSize reports for the block. A null handle gives an empty string, and a test then fails on
// the size instead of locking nothing. The bytes are copied before the unlock, as the pointer may
// not be used after it.
std::string BlockBytes(const brindle::ScopedGlobal& block) {
  if (!block) return {};
  const auto* data = static_cast<const char*>(GlobalLock(block.get()));
  std::string bytes(data, GlobalSize(block.get()));
  GlobalUnlock(block.get());
  return bytes;
}

class ClipboardImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("clipboard-image-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Has ImageMagick write one file. Source and options reach the shell unquoted, so they split
  // into separate arguments, while the path is quoted. Error output is merged into the compared
  // text, so even a warning from convert fails the test, though the path is still returned.
  fs::path Make(const std::string& name, const std::string& source, const std::string& options = "") {
    const fs::path path = folder_ / name;
    EXPECT_EQ(CommandOutput("convert " + source + " " + options + " '" + path.string() + "' 2>&1"), "");
    return path;
  }
  // A grey PNG written by Python's zlib, for sizes beyond ImageMagick's policy limits.
  fs::path GrayPng(const std::string& name, int width, int height) {
    const fs::path path = folder_ / name;
    // Each row is one zero filter byte followed by w grey bytes of 0x80, and each chunk carries a
    // big-endian length and a CRC over type and data. The doubled backslashes leave single ones in
    // the script, where Python turns them into bytes.
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=" + std::to_string(width) + "," + std::to_string(height) + "\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "raw=b''.join(b'\\x00'+b'\\x80'*w for _ in range(h))\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,0))"
        "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))\n";
    const fs::path program = folder_ / "png.py";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before python3 reads it.
    std::ofstream(program) << script;
    EXPECT_EQ(CommandOutput("python3 '" + program.string() + "' > '" + path.string() + "'"), "");
    return path;
  }
  static std::u16string Windows(const fs::path& path) { return brindle::platform::WindowsPathFromLinux(path.string()); }

  fs::path folder_;
};

TEST_F(ClipboardImageTest, FileNames) {
  // The case of the extension does not matter, and a full path is accepted as well as a bare name.
  for (const char16_t* name : {u"a.png", u"B.JPG", u"c.jpeg", u"d.WebP", u"e.gif", u"f.bmp", u"C:\\x\\y.Png"}) {
    EXPECT_TRUE(brindle::IsImageFileName(name));
  }
  // Only the end of the last path component counts: a bare "png", a trailing dot or a folder
  // called img.png does not make an image name.
  for (const char16_t* name : {u"a.tiff", u"png", u".png.txt", u"a.png.", u"C:\\img.png\\file"}) {
    EXPECT_FALSE(brindle::IsImageFileName(name));
  }
}

TEST_F(ClipboardImageTest, TheHeaderIsAVersionFiveBottomUpBitfieldBitmap) {
  const fs::path png = Make("two.png", "-size 3x2 xc:red");
  const brindle::ClipboardImage image = brindle::ImageFileToClipboard(Windows(png));
  const std::string dib = BlockBytes(image.dib);
  // A row is 3 x 4 = 12 bytes and needs no padding, so two rows add 24 bytes to the 124 of the
  // header.
  ASSERT_EQ(dib.size(), 124u + 3 * 2 * 4);
  // Starting from zeroes means the comparison of all 124 bytes also demands zero in every field
  // not set here, such as the resolution and the profile fields.
  BITMAPV5HEADER expected{};
  expected.bV5Size = 124;
  expected.bV5Width = 3;
  // A positive height marks the rows as stored from the bottom up; a negative one would mean top
  // down.
  expected.bV5Height = 2;
  expected.bV5Planes = 1;
  expected.bV5BitCount = 32;
  expected.bV5Compression = BI_BITFIELDS;
  expected.bV5SizeImage = 24;
  expected.bV5RedMask = 0x00FF0000;
  expected.bV5GreenMask = 0x0000FF00;
  expected.bV5BlueMask = 0x000000FF;
  expected.bV5AlphaMask = 0xFF000000;
  expected.bV5CSType = LCS_sRGB;
  expected.bV5Intent = LCS_GM_IMAGES;
  EXPECT_EQ(std::memcmp(dib.data(), &expected, 124), 0);
  EXPECT_EQ(static_cast<unsigned char>(dib[124 + 2]), 255);  // red, in BGRA
  EXPECT_EQ(BlockBytes(image.png), brindle::test::ReadFileBytes(png));
  // Registering the same format name again returns the same id, so the ids can be compared
  // directly.
  EXPECT_EQ(image.pngFormat, RegisterClipboardFormatW(u"PNG"));
}

TEST_F(ClipboardImageTest, EveryFormatGivesTheSourcePixels) {
  // The gradient runs from top to bottom, so rows stored in the wrong order would not match the
  // source.
  const std::string picture = "-size 40x30 gradient:orange-navy -fill white -draw 'circle 20,15 20,5'";
  // The PNG row sets alpha by column, from 0 at the left to 39/40 at the right, so partly
  // transparent pixels are compared too. The png field says whether the file itself is expected
  // beside the DIB.
  const struct {
    std::string name;
    std::string options;
    bool png;
  } cases[] = {
      {"a.png", "-alpha set -channel A -fx 'i/w' +channel -depth 8", true},
      {"a.jpg", "-quality 92", false},
      {"a.gif", "", false},
      {"a.bmp", "", false},
      {"a.webp", "-define webp:lossless=true", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = Make(c.name, picture, c.options);
    const brindle::ClipboardImage image = brindle::ImageFileToClipboard(Windows(source));
    const std::string dib = BlockBytes(image.dib);
    ASSERT_EQ(dib.size(), 124u + 40 * 30 * 4);
    EXPECT_EQ(image.png != nullptr, c.png);
    // The DIB with a file header in front is a .bmp file that ImageMagick reads.
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(sizeof header + dib.size());
    // The pixels start after both headers: 14 + 124 = 138 bytes into the file.
    header.bfOffBits = sizeof header + 124;
    // The added suffix keeps this file from overwriting the source, which is itself a .bmp in one
    // of the cases.
    const fs::path bmp = folder_ / (c.name + ".dib.bmp");
    std::ofstream(bmp, std::ios::binary) << std::string(reinterpret_cast<const char*>(&header), sizeof header) << dib;
    // The AE metric counts differing pixels, and compare prints it to the error stream, hence the
    // redirection. The expected "0" allows no deviation, even for the JPEG.
    EXPECT_EQ(CommandOutput("compare -metric AE '" + source.string() + "' '" + bmp.string() + "' null: 2>&1"), "0");
  }
}

TEST_F(ClipboardImageTest, LimitsOfFileSideAndPixels) {
  const fs::path empty = folder_ / "empty.png";
  std::ofstream(empty).flush();
  EXPECT_FALSE(brindle::ReadImageFile(Windows(empty)));
  const fs::path big = folder_ / "big.png";
  // 0x2000001 is 32 MiB plus one byte.
  std::ofstream(big, std::ios::binary) << std::string(0x2000001, 'x');
  EXPECT_FALSE(brindle::ReadImageFile(Windows(big)));
  EXPECT_FALSE(brindle::ReadImageFile(Windows(folder_)));
  const fs::path link = folder_ / "link.png";
  const fs::path target = Make("target.png", "-size 2x2 xc:blue");
  // The link leads to a good image that is read without trouble below, so it is the link that is
  // refused and not the content.
  fs::create_symlink(target, link);
  EXPECT_FALSE(brindle::ReadImageFile(Windows(link)));
  EXPECT_FALSE(brindle::ImageFileToClipboard(Windows(link)).dib);
  EXPECT_TRUE(brindle::ReadImageFile(Windows(target)));

  // A side may have 16384 pixels but not 16385. The 4097 x 4097 image is within that, yet needs
  // 67,141,636 bytes at four per pixel, 32,772 more than 64 MiB, so only the limit on pixels can
  // refuse it.
  const struct {
    const char* name;
    int width, height;
    bool fits;
  } cases[] = {
      {"wide.png", 16385, 1, false},
      {"side.png", 16384, 1, true},
      {"tall.png", 1, 16385, false},
      {"many.png", 4097, 4097, false},  // above 64 MiB of pixels
      {"most.png", 4096, 4096, true},   // exactly 64 MiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = GrayPng(c.name, c.width, c.height);
    const brindle::ClipboardImage image = brindle::ImageFileToClipboard(Windows(path));
    EXPECT_EQ(image.dib != nullptr, c.fits);
    // The PNG file itself goes on the clipboard whatever its size.
    EXPECT_TRUE(image.png);
  }
  // A file named like an image that holds none.
  const fs::path text = folder_ / "text.png";
  std::ofstream(text) << "not an image";
  EXPECT_FALSE(brindle::ImageFileToClipboard(Windows(text)).dib);
}

}  // namespace
