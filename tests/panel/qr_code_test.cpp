// The QR encoder against the standard's edge cases, zbar (our symbols decode) and libqrencode
// (the same function patterns, version information and unmasked data at the same version and
// level; its mask choice is not ours to match).
#include "panel/qr/qr_code.h"

#include <qrencode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/rtc/command_output.h"

namespace brindle {
namespace {

struct Format {
  int level = -1;  // 0 L, 1 M, 2 Q, 3 H
  int mask = -1;
};

// The first copy of the format information, read back from the modules.
Format ReadFormat(const QrSymbol& symbol) {
  // Fifteen bits, lowest first, run down column 8 and then left along row 8. Row 6 and column 6
  // belong to the timing patterns, so bit 6 jumps to row 7 and bit 9 lands on column 5.
  int bits = 0;
  const auto put = [&](int i, int x, int y) { bits |= QrSymbolModule(&symbol, x, y) << i; };
  for (int i = 0; i <= 5; ++i) put(i, 8, i);
  put(6, 8, 7);
  put(7, 8, 8);
  put(8, 7, 8);
  for (int i = 9; i < 15; ++i) put(i, 14 - i, 8);
  // The XOR undoes the fixed pattern laid over the format bits, and the shift drops the ten
  // error-correction bits, which are not checked here. Level L with mask 0 leaves 01000, or 8: 8
  // >> 3 is 1, which the table turns into level 0.
  const int data = (bits ^ 0x5412) >> 10;
  constexpr int kLevelFromBits[4] = {1, 0, 3, 2};
  return {kLevelFromBits[data >> 3], data & 7};
}

// A side is 17 + 4 * version modules: 21 gives 1 and 57 gives 10. A symbol of size 0 gives a
// negative number, so it matches no expected version.
int Version(const QrSymbol& symbol) { return (QrSymbolSize(&symbol) - 17) / 4; }

// A refusal is recorded as a failure but does not stop the caller, which still gets the symbol
// back.
QrSymbol Encode(const std::vector<std::uint8_t>& data) {
  QrSymbol symbol;
  EXPECT_TRUE(EncodeQr(data.data(), data.size(), &symbol));
  return symbol;
}

// The same length and seed give the same bytes on each run, so a failing length can be repeated.
std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(n);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

TEST(QrCodeTest, VersionAndLevelFollowTheLength) {
  struct Case {
    std::size_t length;
    int version;
    int level;
  };
  // The smallest version that fits wins, then the strongest level that still fits in it. 17 bytes
  // fill version 1 at L; 18 need version 2, where Q has room and H does not.
  const Case cases[] = {{0, 1, 3}, {17, 1, 0}, {18, 2, 2}, {40, 3, 1}, {271, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const QrSymbol symbol = Encode(Bytes(c.length));
    EXPECT_EQ(Version(symbol), c.version);
    EXPECT_EQ(ReadFormat(symbol).level, c.level);
  }
}

TEST(QrCodeTest, RefusesWhatItCannotHold) {
  QrSymbol symbol;
  // A plausible size is planted before each refused call, so the 0 afterwards shows that the
  // encoder cleared it.
  symbol.size = 21;
  const std::vector<std::uint8_t> tooLong = Bytes(272);
  EXPECT_FALSE(EncodeQr(tooLong.data(), tooLong.size(), &symbol));
  EXPECT_EQ(symbol.size, 0);
  symbol.size = 21;
  EXPECT_FALSE(EncodeQr(nullptr, 3, &symbol));
  EXPECT_EQ(symbol.size, 0);
  // A null pointer is accepted only with a length of 0; the same pointer with length 3 was refused
  // above.
  EXPECT_TRUE(EncodeQr(nullptr, 0, &symbol));
  EXPECT_FALSE(EncodeQr(tooLong.data(), 3, nullptr));

  // The symbol still holds the version 1 result of the empty data, so a size of 0 shows that text
  // that is too long wipes an earlier symbol.
  EncodeQrText(&symbol, std::string(300, 'a').c_str());
  EXPECT_EQ(QrSymbolSize(&symbol), 0);
  EncodeQrText(&symbol, nullptr);
  EXPECT_EQ(QrSymbolSize(&symbol), 0);
  EncodeQrText(&symbol, "");
  EXPECT_EQ(QrSymbolSize(&symbol), 21);
}

TEST(QrCodeTest, ModuleReadsStayInsideTheSymbol) {
  QrSymbol symbol;
  EncodeQrText(&symbol, "https://example.invalid");
  const int side = QrSymbolSize(&symbol);
  ASSERT_EQ(side, 25);
  EXPECT_EQ(QrSymbolModule(&symbol, 0, 0), 1);  // finder corner
  // Rows are packed one after another, so column 25 of row 0 would be bit 25, the dark first
  // module of row 1. Only a bounds check makes this read 0.
  EXPECT_EQ(QrSymbolModule(&symbol, side, 0), 0);
  EXPECT_EQ(QrSymbolModule(&symbol, 0, side), 0);
  EXPECT_EQ(QrSymbolModule(&symbol, -1, 0), 0);
  EXPECT_EQ(QrSymbolModule(&symbol, 0, -1), 0);
  EXPECT_EQ(QrSymbolModule(nullptr, 0, 0), 0);
  EXPECT_EQ(QrSymbolSize(nullptr), 0);
  // 20 is under the smallest side and 58 over the largest, 57. A symbol with such a size reads as
  // empty, whatever its module bits hold.
  for (int bad : {20, 58, 0}) {
    QrSymbol broken = symbol;
    broken.size = static_cast<std::uint8_t>(bad);
    EXPECT_EQ(QrSymbolSize(&broken), 0);
    EXPECT_EQ(QrSymbolModule(&broken, 0, 0), 0);
  }
  // Bits after the last module are clear.
  const int count = side * side;
  // The largest symbol has 57 * 57 = 3249 modules, which take 407 bytes. Here the check runs from
  // bit 625, the second bit of byte 78, to the end of the array.
  for (int i = count; i < 407 * 8; ++i) EXPECT_EQ((symbol.modules[i / 8] >> (i % 8)) & 1, 0) << i;
}

// The shortest and longest data of every (version, level) pair the rule reaches.
std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> LengthRanges() {
  std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> ranges;
  // 271 is the longest length the encoder takes. Lengths rise, so the first one seen for a pair is
  // its shortest and the last one written is its longest.
  for (std::size_t n = 0; n <= 271; ++n) {
    const QrSymbol symbol = Encode(Bytes(n));
    const std::pair<int, int> key{Version(symbol), ReadFormat(symbol).level};
    auto [it, inserted] = ranges.try_emplace(key, n, n);
    if (!inserted) it->second.second = n;
  }
  return ranges;
}

TEST(QrCodeTest, ReachesEighteenVersionLevelPairs) {
  const auto ranges = LengthRanges();
  // Ten versions of four levels make 40 pairs, but many can't be reached: 2-H holds 14 bytes,
  // fewer than the 17 of 1-L, so a smaller version always takes such data first.
  EXPECT_EQ(ranges.size(), 18u);
  EXPECT_TRUE(ranges.contains({1, 3}));
  EXPECT_TRUE(ranges.contains({10, 0}));
}

// A grey map of the symbol with a quiet zone of four modules.
void WritePgm(const QrSymbol& symbol, int pixelsPerModule, const std::filesystem::path& path) {
  const int side = QrSymbolSize(&symbol);
  // Four light modules on each side add 8: a side of 25 at 2 pixels per module gives 66 pixels.
  const int pixels = (side + 8) * pixelsPerModule;
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << pixels << " " << pixels << "\n255\n";
  for (int py = 0; py < pixels; ++py) {
    for (int px = 0; px < pixels; ++px) {
      // Coordinates run from -4 to side + 3. The quiet zone needs no case of its own, because
      // modules outside the symbol read as 0 and come out white.
      const int x = px / pixelsPerModule - 4;
      const int y = py / pixelsPerModule - 4;
      out.put(QrSymbolModule(&symbol, x, y) ? 0 : static_cast<char>(255));
    }
  }
}

std::string ZbarDecode(const std::filesystem::path& image) {
  // Raw output leaves out the symbology prefix and the binary setting keeps the bytes unconverted,
  // since the caller compares the whole output with the data.
  std::string output = CommandOutput("(zbarimg --raw -q -Sbinary '" + image.string() + "' 2>/dev/null)");
  return output;
}

class QrZbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's images.
    dir_ = std::filesystem::temp_directory_path() / ("brindle_qr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void ExpectDecodes(const std::vector<std::uint8_t>& data) {
    const QrSymbol symbol = Encode(data);
    for (int scale : {2, 3}) {
      SCOPED_TRACE("px per module " + std::to_string(scale));
      const auto image = dir_ / "symbol.pgm";
      WritePgm(symbol, scale, image);
      const std::string decoded = ZbarDecode(image);
      // Building the string from iterators keeps zero bytes, which random data can contain.
      EXPECT_EQ(decoded, std::string(data.begin(), data.end()));
    }
  }

  std::filesystem::path dir_;
};

TEST_F(QrZbarTest, DecodesBothEndsOfEveryPair) {
  for (const auto& [pair, range] : LengthRanges()) {
    for (std::size_t n : {range.first, range.second}) {
      SCOPED_TRACE("version " + std::to_string(pair.first) + " level " + std::to_string(pair.second) + " length " +
                   std::to_string(n));
      // Printable text, so that the decoder's byte-mode guess cannot change it.
      std::vector<std::uint8_t> data(n);
      // 7 shares no factor with 26, so the text goes through all the letters before repeating, and
      // n shifts its start: for 17 bytes it begins r, y, f.
      for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>('a' + (i * 7 + n) % 26);
      ExpectDecodes(data);
    }
  }
}

TEST_F(QrZbarTest, DecodesRandomBinaryData) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // Lengths run from 40 to 240, all within the limit of 271.
    ExpectDecodes(Bytes(seed * 40, seed));
  }
}

TEST(QrLibqrencodeTest, SameSymbolBeforeMasking) {
  for (const auto& [pair, range] : LengthRanges()) {
    for (std::size_t n : {range.first, range.second}) {
      if (n == 0) continue;  // libqrencode refuses empty data
      SCOPED_TRACE("version " + std::to_string(pair.first) + " level " + std::to_string(pair.second) + " length " +
                   std::to_string(n));
      const std::vector<std::uint8_t> data = Bytes(n, static_cast<unsigned>(n + 11));
      const QrSymbol ours = Encode(data);
      // The level numbers match the library's enum, so the cast is direct. The version passed is a
      // minimum that the library may raise, hence the check of the version it returns.
      QRcode* theirs = QRcode_encodeData(static_cast<int>(n), data.data(), pair.first,
                                         static_cast<QRecLevel>(pair.second));
      ASSERT_NE(theirs, nullptr);
      ASSERT_EQ(theirs->version, pair.first);
      const int side = theirs->width;
      ASSERT_EQ(side, QrSymbolSize(&ours));

      QrSymbol theirSymbol;
      theirSymbol.size = static_cast<std::uint8_t>(side);
      for (int i = 0; i < side * side; ++i) {
        // The library keeps one byte per module, row by row, with the colour in bit 0. Packing
        // these into our bit order lets ReadFormat read both symbols.
        if (theirs->data[i] & 1) theirSymbol.modules[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      }
      const Format ourFormat = ReadFormat(ours);
      const Format theirFormat = ReadFormat(theirSymbol);
      EXPECT_EQ(ourFormat.level, pair.second);
      EXPECT_EQ(theirFormat.level, pair.second);

      // True where the mask flips a module, with x the column and y the row. At (1, 2) the product
      // is 2, so mask 5 gets 0 + 2 and leaves the module, while mask 6 finds that sum even and
      // flips it.
      const auto masked = [](int mask, int x, int y) {
        switch (mask) {
          case 0: return (x + y) % 2 == 0;
          case 1: return y % 2 == 0;
          case 2: return x % 3 == 0;
          case 3: return (x + y) % 3 == 0;
          case 4: return (x / 3 + y / 2) % 2 == 0;
          case 5: return x * y % 2 + x * y % 3 == 0;
          case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
          default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
        }
      };
      int differences = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const unsigned char flags = theirs->data[y * side + x];
          if (flags & 0x04) continue;  // format information: it carries the mask
          // Function patterns and version information are never masked, so they are compared as
          // they stand.
          const bool function = (flags & 0x80) != 0;
          int our = QrSymbolModule(&ours, x, y);
          int their = flags & 1;
          if (!function) {
            // Each symbol is unmasked with the mask its own format names. What remains is data and
            // error correction, which must agree even when the two encoders chose different masks.
            our ^= masked(ourFormat.mask, x, y) ? 1 : 0;
            their ^= masked(theirFormat.mask, x, y) ? 1 : 0;
          }
          if (our != their) ++differences;
        }
      }
      EXPECT_EQ(differences, 0);
      QRcode_free(theirs);
    }
  }
}

}  // namespace
}  // namespace brindle
