/*
 * Feeds tar archives to ExtractTar and compares either the extracted files or the exact error
 * text. Real archivers supply the ordinary input, while TarBuilder assembles blocks by hand for
 * odd, damaged and hostile input. Both go through the fixture's Extract, which uses a new folder
 * for each run and leaves its path in destination_ for the checks that follow. ParseTarNumber, the
 * reader of numeric header fields, is also tested alone at the limits of octal and base-256.
 */
#include "setup/payload/tar_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "tests/setup/payload/payload_oracle.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;
using namespace brindle::test;

// ExtractTar takes a Windows path, while the tests look at the results through the Linux path of
// the same folder.
std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

// Archives written by hand, block by block, for what the archivers never write.
class TarBuilder {
 public:
  // Appends a header block and its data. Names above 100 bytes and prefixes above 155 are cut to
  // their fields, and a name of exactly 100 bytes has no terminator. The checksum field at offset
  // 148 stays zero, so the tests that expect success rely on the reader accepting that.
  TarBuilder& Entry(const std::string& name, char type, const std::string& data = {}, const std::string& prefix = {}) {
    std::vector<std::uint8_t> header(512, 0);
    std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(header.data() + 100), 8, "%07o", 0644);
    // Eleven octal digits and a NUL fill the 12-byte field: 1000 bytes of data give 00000001750.
    std::snprintf(reinterpret_cast<char*>(header.data() + 124), 12, "%011zo", data.size());
    header[156] = static_cast<std::uint8_t>(type);
    // Six bytes, so the NUL that ends the magic is copied too.
    std::memcpy(header.data() + 257, "ustar", 6);
    std::memcpy(header.data() + 345, prefix.data(), std::min<std::size_t>(prefix.size(), 155));
    return Raw(header, data);
  }
  // A header whose size field is given as it stands.
  TarBuilder& EntryWithSizeField(const std::string& name, char type, const std::vector<std::uint8_t>& sizeField) {
    Entry(name, type);
    // Entry was called without data, so the last 512 bytes are exactly its header. A field shorter
    // than 12 bytes overwrites only the front and leaves the old zeros behind it: '1', '0', NUL
    // reads as octal 10, that is 8, because the number ends at the NUL.
    std::copy(sizeField.begin(), sizeField.end(), bytes_.end() - 512 + 124);
    return *this;
  }
  // Type 'x' describes the next entry only, 'g' the whole archive from there on. The records are
  // taken as given, so malformed ones can be passed in.
  TarBuilder& Pax(const std::string& records, char type = 'x') { return Entry("PaxHeaders/x", type, records); }
  TarBuilder& Raw(const std::vector<std::uint8_t>& header, const std::string& data) {
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // Pads to the next block boundary, which keeps every later header aligned: 512 + 3 = 515 bytes
    // grow to 1024, while a header without data stays at 512.
    bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
    return *this;
  }
  TarBuilder& End() {
    // Two zero blocks mark the end of an archive. Tests leave this call out when the data itself
    // has to run out.
    bytes_.resize(bytes_.size() + 1024, 0);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::string PaxRecord(const std::string& keyValue) {
  // The length counts itself: find the digit count that fits.
  for (std::size_t digits = 1;; ++digits) {
    // Digits, blank, text and line feed. For the 18 bytes of "path=pax/named.txt" one digit would
    // give 21, which needs two, and two digits give 22, which fits. With 96 bytes two digits would
    // give 100, so three are used and the length becomes 101.
    const std::size_t length = digits + 1 + keyValue.size() + 1;
    if (std::to_string(length).size() == digits) return std::to_string(length) + " " + keyValue + "\n";
  }
}

class TarReaderTest : public ::testing::Test {
 protected:
  // Extracts into a fresh folder; the error text (empty on success).
  std::u16string Extract(const std::vector<std::uint8_t>& archive) {
    // A numbered folder for each run, so files of an earlier archive can neither satisfy nor
    // disturb the checks of a later one.
    destination_ = temp_.path() / ("out" + std::to_string(++runs_));
    fs::create_directories(destination_);
    std::u16string error;
    const bool ok = ExtractTar(archive.data(), archive.size(), Windows(destination_), &error);
    // The return value and the error text must agree, so a caller that compares with an empty text
    // has also checked for success.
    EXPECT_EQ(ok, error.empty()) << platform::Utf16ToUtf8(error);
    return error;
  }
  ScopedTempDir temp_;
  fs::path destination_;
  int runs_ = 0;
};

// Archives of the sample tree by every archiver at hand, in each of their forms.
TEST_F(TarReaderTest, ArchiversOutputExtractsByteEqual) {
  const fs::path tree = temp_.path() / "tree";
  MakeSampleTree(tree);
  // The top-level names of the sample tree, listed so that the entries carry no leading "./". A
  // name added to MakeSampleTree at that level has to be added here too, or the tar and bsdtar
  // archives lack it and the comparison fails. The Python script lists the folder itself.
  const std::string names = "Brindle.exe LICENSE.txt Web a-rather-long-folder-name-0 empty.txt 'empty folder'";
  // Only single quotes inside, because the shell command wraps the script in double quotes. It
  // must not contain %s either: the first one found in the command is replaced by the archive's
  // path.
  const std::string python =
      "import sys,tarfile,os; f={'gnu':tarfile.GNU_FORMAT,'pax':tarfile.PAX_FORMAT,'ustar':tarfile.USTAR_FORMAT}; "
      "t=tarfile.open(sys.argv[1],'w',format=f[sys.argv[2]]); os.chdir(sys.argv[3]); "
      "[t.add(n) for n in sorted(os.listdir('.'))]; t.close()";
  struct Archiver {
    const char* name;
    std::string command;  // %s: the archive.
  };
  const Archiver archivers[] = {
      {"GNU tar ustar", "tar --format=ustar -C " + Quoted(tree) + " -cf %s " + names},
      {"GNU tar gnu", "tar --format=gnu -C " + Quoted(tree) + " -cf %s " + names},
      {"GNU tar pax", "tar --format=pax -C " + Quoted(tree) + " -cf %s " + names},
      {"bsdtar", "bsdtar -C " + Quoted(tree) + " -cf %s " + names},
      {"bsdtar pax", "bsdtar --format=pax -C " + Quoted(tree) + " -cf %s " + names},
      {"python3 tarfile gnu", "python3 -c \"" + python + "\" %s gnu " + Quoted(tree)},
      {"python3 tarfile pax", "python3 -c \"" + python + "\" %s pax " + Quoted(tree)},
      {"python3 tarfile ustar", "python3 -c \"" + python + "\" %s ustar " + Quoted(tree)},
  };
  for (const Archiver& archiver : archivers) {
    SCOPED_TRACE(archiver.name);
    const fs::path archive = temp_.path() / "archive.tar";
    std::string command = archiver.command;
    command.replace(command.find("%s"), 2, Quoted(archive));
    // An archiver that is not installed fails the test here instead of being skipped.
    ASSERT_EQ(RunShell(command), 0) << command;
    EXPECT_EQ(Extract(ReadBytes(archive)), u"");
    ExpectSameTree(tree, destination_);
  }
}

TEST_F(TarReaderTest, ExtendedNamesAndArchiveEnds) {
  // 150 + 1 + 120 + 4 = 275 bytes, more than the name and prefix fields hold together, so only an
  // extended header can carry it.
  const std::string longName = std::string(150, 'n') + "/" + std::string(120, 'm') + ".txt";
  // Each extended header must rename just the entry after it: the PAX path replaces
  // "ignored-name", the GNU long name, without its trailing NULs, replaces "cut". The global
  // header in between changes no name. Type NUL is the old mark of a regular file, and its prefix
  // is joined to the name with a slash. "./a//b" and "a/b" come down to the same path, so the
  // second entry overwrites the first.
  const auto archive = TarBuilder()
                           .Pax(PaxRecord("path=pax/named.txt"))
                           .Entry("ignored-name", '0', "pax")
                           .Entry("././@LongLink", 'L', longName + std::string(3, '\0'))
                           .Entry("cut", '0', "long")
                           .Pax(PaxRecord("comment=ignored") + PaxRecord("mtime=0"), 'g')
                           .Entry("name.txt", '\0', "prefixed", "prefix/dir")
                           .Entry("dir", '5')
                           .Entry("./a//b", '0', "first")
                           .Entry("a/b", '0', "second")  // A later entry replaces the file.
                           .bytes();  // No end blocks.
  EXPECT_EQ(Extract(archive), u"");
  EXPECT_EQ(ReadBytes(destination_ / "pax" / "named.txt"), std::vector<std::uint8_t>({'p', 'a', 'x'}));
  EXPECT_EQ(ReadBytes(destination_ / longName).size(), 4u);
  EXPECT_EQ(ReadBytes(destination_ / "prefix" / "dir" / "name.txt").size(), 8u);
  EXPECT_TRUE(fs::is_directory(destination_ / "dir"));
  EXPECT_EQ(ReadBytes(destination_ / "a" / "b"), std::vector<std::uint8_t>({'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_FALSE(fs::exists(destination_ / "ignored-name"));
  EXPECT_FALSE(fs::exists(destination_ / "cut"));

  // A PAX size replaces the header's.
  std::string data(1000, 'd');
  auto sized = TarBuilder().Pax(PaxRecord("size=1000")).Entry("big", '0', data).End().bytes();
  // The PAX header and its one block of records take 1024 bytes, so the header of "big" starts
  // there and its size field at 1024 + 124. If the zero were believed, the 1000 bytes of data
  // would be read as the next header.
  std::fill(sized.begin() + 1024 + 124, sized.begin() + 1024 + 136, '0');  // The header's size field says 0.
  EXPECT_EQ(Extract(sized), u"");
  EXPECT_EQ(ReadBytes(destination_ / "big").size(), 1000u);

  // An archive of zero bytes is a success that extracts nothing, even though data() of an empty
  // vector may be null.
  EXPECT_EQ(Extract({}), u"");
  EXPECT_EQ(Extract(std::vector<std::uint8_t>(511, 7)), u"");  // Shorter than a block: empty.
  auto tail = TarBuilder().Entry("f", '0', "x").bytes();
  tail.resize(tail.size() + 300, 9);  // Less than a block after the last entry.
  EXPECT_EQ(Extract(tail), u"");
}

TEST_F(TarReaderTest, RefusedArchives) {
  const std::string paxPathTooLong = "path=" + std::string(4097, 'p');
  // Eight bytes of data, without the rest of their block.
  std::vector<std::uint8_t> unpadded = TarBuilder().EntryWithSizeField("f", '0', {'1', '0', 0}).bytes();
  // 520 bytes in all: the data is complete, but its block would end at 1024. Missing padding after
  // an entry is refused, unlike a short tail after a complete one.
  unpadded.resize(unpadded.size() + 8, 'x');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    const char16_t* error;
  };
  // The size ending in 0xFE, 0x01 is 2^64 - 511: rounding it up to whole blocks adds 511 and would
  // wrap to 0. The PAX size ending in 615 fits 64 bits but is too large in the same way, and the
  // one ending in 616 does not fit at all, hence their different errors. Among the PAX lengths, 99
  // exceeds the 10 bytes present, 11 ends on the 'c' instead of a line feed, and 2 covers only its
  // digit and the blank. Five NULs as a long name leave an empty one.
  const Case cases[] = {
      {"symbolic link", TarBuilder().Entry("link", '2').End().bytes(), u"Unsupported tar entry type."},
      {"hard link", TarBuilder().Entry("link", '1').End().bytes(), u"Unsupported tar entry type."},
      {"character device", TarBuilder().Entry("dev", '3').End().bytes(), u"Unsupported tar entry type."},
      {"FIFO", TarBuilder().Entry("fifo", '6').End().bytes(), u"Unsupported tar entry type."},
      {"contiguous file", TarBuilder().Entry("c", '7').End().bytes(), u"Unsupported tar entry type."},
      {"../x", TarBuilder().Entry("../x", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"a/../x", TarBuilder().Entry("a/../x", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"C:/x", TarBuilder().Entry("C:/x", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"/x", TarBuilder().Entry("/x", '5').End().bytes(), u"Unsafe path in installer payload."},
      {"a/con.txt", TarBuilder().Entry("a/con.txt", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"a/COM1", TarBuilder().Entry("a/COM1", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"trailing dot", TarBuilder().Entry("a./b", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"trailing blank", TarBuilder().Entry("a/b ", '0').End().bytes(), u"Unsafe path in installer payload."},
      {"unsafe PAX path", TarBuilder().Pax(PaxRecord("path=../evil")).Entry("fine", '0').End().bytes(),
       u"Unsafe path in installer payload."},
      {"base-256 negative size", TarBuilder().EntryWithSizeField("f", '0', {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).End().bytes(),
       u"Corrupted tar header size."},
      {"base-256 above 64 bits", TarBuilder().EntryWithSizeField("f", '0', {0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).End().bytes(),
       u"Corrupted tar header size."},
      {"size above the largest", TarBuilder().EntryWithSizeField("f", '0', {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x01}).End().bytes(),
       u"Corrupted tar header size."},
      {"octal 8", TarBuilder().EntryWithSizeField("f", '0', {'0', '0', '8', 0}).End().bytes(), u"Corrupted tar header size."},
      {"size beyond the data", TarBuilder().EntryWithSizeField("f", '0', {'1', '7', '7', '7', 0}).bytes(), u"Truncated tar payload."},
      {"padding beyond the data", unpadded, u"Truncated tar payload."},
      {"empty long name", TarBuilder().Entry("@LongLink", 'L', std::string(5, '\0')).Entry("f", '0').End().bytes(), u"Invalid GNU longname."},
      {"long name above 4096", TarBuilder().Entry("@LongLink", 'L', std::string(4097, 'n')).Entry("f", '0').End().bytes(), u"Invalid GNU longname."},
      {"PAX length beyond the data", TarBuilder().Pax("99 path=x\n").Entry("f", '0').End().bytes(), u"PAX record length overflow."},
      {"PAX without a space", TarBuilder().Pax("11path=abc\n").Entry("f", '0').End().bytes(), u"Malformed PAX extended header."},
      {"PAX without a line feed", TarBuilder().Pax("11 path=abc ").Entry("f", '0').End().bytes(), u"Malformed PAX extended header."},
      {"PAX length too short", TarBuilder().Pax("2 ").Entry("f", '0').End().bytes(), u"Malformed PAX extended header."},
      {"PAX without digits", TarBuilder().Pax(" path=a\n").Entry("f", '0').End().bytes(), u"Malformed PAX extended header."},
      {"PAX empty path", TarBuilder().Pax(PaxRecord("path=")).Entry("f", '0').End().bytes(), u"Invalid PAX path."},
      {"PAX path above 4096", TarBuilder().Pax(PaxRecord(paxPathTooLong)).Entry("f", '0').End().bytes(), u"Invalid PAX path."},
      {"PAX size not a number", TarBuilder().Pax(PaxRecord("size=12a")).Entry("f", '0').End().bytes(), u"Invalid PAX size."},
      {"PAX size empty", TarBuilder().Pax(PaxRecord("size=")).Entry("f", '0').End().bytes(), u"Invalid PAX size."},
      {"PAX size above 64 bits", TarBuilder().Pax(PaxRecord("size=18446744073709551616")).Entry("f", '0').End().bytes(), u"PAX size overflow."},
      {"PAX size above the largest", TarBuilder().Pax(PaxRecord("size=18446744073709551615")).Entry("f", '0').End().bytes(),
       u"Invalid PAX entry size."},
      {"PAX size beyond the data", TarBuilder().Pax(PaxRecord("size=5000")).Entry("f", '0', "x").End().bytes(), u"Truncated PAX tar payload."},
      {"PAX header last", TarBuilder().Entry("f", '0', "x").Pax(PaxRecord("path=g")).End().bytes(), u"Dangling tar extended header."},
      {"long name last", TarBuilder().Entry("@LongLink", 'L', "name").End().bytes(), u"Dangling tar extended header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact text is compared, so an archive refused for another reason than the one its case
    // is about still fails.
    EXPECT_EQ(platform::Utf16ToUtf8(Extract(c.archive)), platform::Utf16ToUtf8(c.error));
  }
}

// These archives are well formed; the second entry collides with what the first one put on disk. A
// file stands where a parent folder is needed, then where a folder is wanted, and last a folder
// stands where a file should go. Only a file over a file is a replacement.
TEST_F(TarReaderTest, WhatCannotBeWrittenIsReported) {
  EXPECT_EQ(Extract(TarBuilder().Entry("a", '0', "file").Entry("a/b", '0', "below a file").End().bytes()),
            u"Could not create staged parent directory.");
  EXPECT_EQ(Extract(TarBuilder().Entry("a", '0', "file").Entry("a", '5').End().bytes()),
            u"Could not create staged directory.");
  EXPECT_EQ(Extract(TarBuilder().Entry("a", '5').Entry("a", '0', "over a folder").End().bytes()),
            u"Could not write staged file.");
}

TEST(TarNumberTest, OctalAndBase256) {
  struct Case {
    std::vector<std::uint8_t> field;
    bool valid;
    std::uint64_t value;
  };
  // Pads with NULs to the 12 bytes of a size field; a text of 12 characters fills it and leaves no
  // terminator.
  auto text = [](const char* s) {
    std::vector<std::uint8_t> field(12, 0);
    std::memcpy(field.data(), s, std::min<std::size_t>(std::strlen(s), 12));
    return field;
  };
  std::vector<std::uint8_t> base256(12, 0);
  // The top bit of the first byte selects base-256, with the most significant byte first: 0x01,
  // 0x02 at the end make 258.
  base256[0] = 0x80;
  base256[10] = 0x01;
  base256[11] = 0x02;
  // Eight bytes of 0xFF below the zeros are 2^64 - 1, the largest value that fits. The parser
  // takes it, although extraction refuses an entry size that near the limit.
  std::vector<std::uint8_t> largest(12, 0xFF);
  largest[0] = 0x80;
  largest[1] = largest[2] = largest[3] = 0;
  std::vector<std::uint8_t> negative(12, 0);
  // Bit 6 of the first byte is the sign in base-256, so this number is negative.
  negative[0] = 0xC0;
  std::vector<std::uint8_t> wide(12, 0);
  wide[0] = 0x80;
  wide[3] = 0x01;  // Bit 64.
  // Octal 1750 is 512 + 448 + 40 = 1000, and twelve sevens are 2^36 - 1. Leading blanks are
  // skipped and a field of blanks or NULs counts as 0, but a character that is neither an octal
  // digit nor an end mark makes the field invalid.
  const Case cases[] = {
      {text("00000001750"), true, 1000},
      {text("   1750 "), true, 1000},
      {text("1750 9999"), true, 1000},  // Digits end at a blank.
      {text("            "), true, 0},
      {std::vector<std::uint8_t>(12, 0), true, 0},
      {text("777777777777"), true, 68719476735},
      {text("0018"), false, 0},
      {text("12x"), false, 0},
      {base256, true, 0x102},
      {largest, true, 0xFFFFFFFFFFFFFFFF},
      {negative, false, 0},
      {wide, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field.begin(), c.field.end()));
    // No case expects 12345, so a parser that returned true without storing a value would be
    // noticed.
    std::uint64_t value = 12345;
    EXPECT_EQ(ParseTarNumber(c.field.data(), &value), c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
