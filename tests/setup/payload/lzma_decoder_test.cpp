#include "setup/payload/lzma_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "setup/payload/bcj_x86.h"
#include "setup/payload/payload_header.h"
#include "tests/setup/payload/liblzma_encoder.h"
#include "tests/setup/payload/payload_oracle.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;
using namespace brindle::test;

// A mixed input: text, code with calls, random bytes and long runs, so every coding path runs.
std::vector<std::uint8_t> MixedInput(std::size_t size) {
  std::vector<std::uint8_t> data;
  std::mt19937 random(11);
  while (data.size() < size) {
    switch (random() % 4) {
      case 0:
        for (const char c : std::string("the quick brown fox jumps over the lazy dog ")) data.push_back(c);
        break;
      case 1:
        data.insert(data.end(), {0xE8, static_cast<std::uint8_t>(random()), 0x10, 0x00, 0x00});
        break;
      case 2:
        for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(random()));
        break;
      default:
        data.insert(data.end(), random() % 300, static_cast<std::uint8_t>(random()));
    }
  }
  data.resize(size);
  return data;
}

class LzmaOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = MixedInput(120000);
    WriteBytes(temp_.path() / "input.bin", input_);
  }
  ScopedTempDir temp_;
  std::vector<std::uint8_t> input_;
};

TEST_F(LzmaOracleTest, EveryLiteralAndPositionSettingOfXz) {
  for (int lc = 0; lc <= 4; ++lc) {
    for (int lp = 0; lc + lp <= 4; ++lp) {
      for (int pb = 0; pb <= 4; ++pb) {
        SCOPED_TRACE("lc=" + std::to_string(lc) + " lp=" + std::to_string(lp) + " pb=" + std::to_string(pb));
        const auto decoded = DecodePayload(PackArchive(temp_.path() / "input.bin", {lc, lp, pb, "64KiB"}));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == input_);
      }
    }
  }
}

// Distances are bounded by the dictionary, from the smallest allowed one to one larger than the
// input.
TEST_F(LzmaOracleTest, DictionarySizes) {
  for (const char* dictionary : {"4KiB", "4097", "1MiB", "64MiB"}) {
    SCOPED_TRACE(dictionary);
    const auto decoded = DecodePayload(PackArchive(temp_.path() / "input.bin", {3, 0, 2, dictionary}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == input_);
  }
}

// python3's lzma module with FILTER_X86 and FILTER_LZMA1, an encoder apart from xz's command line.
TEST_F(LzmaOracleTest, PythonLzmaRawStream) {
  const fs::path raw = temp_.path() / "python.raw";
  const std::string script =
      "import lzma,sys; d=open(sys.argv[1],'rb').read(); "
      "f=[{'id':lzma.FILTER_X86},{'id':lzma.FILTER_LZMA1,'lc':1,'lp':2,'pb':1,'dict_size':1<<20,'preset':9}]; "
      "open(sys.argv[2],'wb').write(lzma.compress(d,format=lzma.FORMAT_RAW,filters=f))";
  ASSERT_EQ(RunShell("python3 -c \"" + script + "\" " + Quoted(temp_.path() / "input.bin") + " " + Quoted(raw)), 0);
  std::vector<std::uint8_t> payload = {'B', 'R', 'L', '1', (1 * 5 + 2) * 9 + 1, 0, 0, 0x10, 0};
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(input_.size()) >> (8 * i)));
  const auto stream = ReadBytes(raw);
  payload.insert(payload.end(), stream.begin(), stream.end());
  const auto decoded = DecodePayload(payload);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == input_);
}

// A .lzma file of xz ends in an end marker, which is accepted exactly at the declared size. That
// format has no x86 filter, so the decoder's filter pass is applied to the expected bytes.
TEST_F(LzmaOracleTest, EndMarkerAtTheDeclaredSize) {
  const fs::path alone = temp_.path() / "input.lzma";
  ASSERT_EQ(RunShell("xz --format=lzma -c " + Quoted(temp_.path() / "input.bin") + " > " + Quoted(alone)), 0);
  const auto file = ReadBytes(alone);
  ASSERT_GT(file.size(), 13u);
  std::vector<std::uint8_t> payload = {'B', 'R', 'L', '1'};
  payload.insert(payload.end(), file.begin(), file.begin() + 5);  // Properties and dictionary.
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(input_.size()) >> (8 * i)));
  payload.insert(payload.end(), file.begin() + 13, file.end());
  std::vector<std::uint8_t> expected = input_;
  BcjX86Decode(expected.data(), expected.size());
  const auto decoded = DecodePayload(payload);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == expected);

  // One byte more declared: the end marker now comes too early.
  std::vector<std::uint8_t> longer = payload;
  longer[9] = static_cast<std::uint8_t>(longer[9] + 1);
  EXPECT_FALSE(DecodePayload(longer).has_value());
}

TEST_F(LzmaOracleTest, BrokenStreamsAreRefused) {
  const auto payload = PackArchive(temp_.path() / "input.bin");
  ASSERT_TRUE(DecodePayload(payload).has_value());

  std::vector<std::uint8_t> firstByte = payload;
  firstByte[17] = 1;
  EXPECT_FALSE(DecodePayload(firstByte).has_value()) << "stream's first byte not 0";

  std::vector<std::uint8_t> longer = payload;
  longer[9] = static_cast<std::uint8_t>(longer[9] + 1);  // One byte more declared than the stream holds.
  EXPECT_FALSE(DecodePayload(longer).has_value()) << "produces one byte less than declared";
}

// Without an end marker the stream's last byte is the range coder's last: one byte less and the
// decoder needs input the resource does not have.
TEST_F(LzmaOracleTest, StreamWithoutEndMarkerNeedsEveryByte) {
  for (const bool endMarker : {false, true}) {
    SCOPED_TRACE(endMarker ? "end marker" : "no end marker");
    const auto payload = LiblzmaPayload(input_, endMarker);
    const auto decoded = DecodePayload(payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == input_);
    if (!endMarker) {
      const std::vector<std::uint8_t> shortInput(payload.begin(), payload.end() - 1);
      EXPECT_FALSE(DecodePayload(shortInput).has_value()) << "input ends one byte early";
    }
  }
}

TEST(LzmaDecoderTest, BuffersTooSmallAreRefused) {
  ScopedTempDir temp;
  const std::vector<std::uint8_t> input = MixedInput(5000);
  WriteBytes(temp.path() / "input.bin", input);
  const auto payload = PackArchive(temp.path() / "input.bin");
  PayloadHeader header;
  ASSERT_TRUE(ParsePayloadHeader(payload.data(), payload.size(), &header));
  std::vector<std::uint8_t> output(header.unpackedSize);
  std::vector<std::uint16_t> probabilities(header.probabilityBytes / 2);
  EXPECT_FALSE(LzmaDecode(payload.data(), payload.size(), output.data(), output.size() - 1, probabilities.data(),
                          probabilities.size()));
  EXPECT_FALSE(LzmaDecode(payload.data(), payload.size(), output.data(), output.size(), probabilities.data(),
                          probabilities.size() - 1));
  EXPECT_FALSE(LzmaDecode(payload.data(), payload.size(), nullptr, output.size(), probabilities.data(),
                          probabilities.size()));
  EXPECT_TRUE(LzmaDecode(payload.data(), payload.size(), output.data(), output.size(), probabilities.data(),
                         probabilities.size()));
  EXPECT_TRUE(output == input);
}

// Hand-made streams for the checks no encoder produces: a range coder whose code is 0 decodes
// every bit as 0 (all literals), one whose code is 0xFFFFFFFF-ish decodes 1s: a match first.
TEST(LzmaDecoderTest, RepMatchOrMatchBeforeAnyOutputIsRefused) {
  std::vector<std::uint8_t> payload = {'B', 'R', 'L', '1', 0x5D, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> ones = payload;
  ones.insert(ones.end(), {0, 0xFF, 0xFF, 0xFF, 0xFE});
  ones.insert(ones.end(), 64, 0xFF);
  EXPECT_FALSE(DecodePayload(ones).has_value());

  std::vector<std::uint8_t> zeros = payload;
  zeros.insert(zeros.end(), 5 + 64, 0);
  const auto decoded = DecodePayload(zeros);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, std::vector<std::uint8_t>(4, 0));
}

// Every byte of a small payload flipped and every length cut, never a read or write out of bounds
// (the sanitizers watch): a cut stream is refused or gives the right bytes; a flipped one is
// refused or fills the declared size (the stream carries no check of its own).
TEST(LzmaDecoderTest, FlippedBytesAndCutLengthsStayInBounds) {
  ScopedTempDir temp;
  const std::vector<std::uint8_t> input = MixedInput(3000);
  WriteBytes(temp.path() / "input.bin", input);
  const auto payload = PackArchive(temp.path() / "input.bin", {3, 0, 2, "4KiB"});
  ASSERT_TRUE(DecodePayload(payload).has_value());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> changed = payload;
      changed[i] ^= mask;
      const auto decoded = DecodePayload(changed);
      if (decoded && i >= kPayloadHeaderSize) {
        EXPECT_EQ(decoded->size(), input.size()) << "byte " << i;
      }
    }
  }
  for (std::size_t length = 0; length < payload.size(); ++length) {
    const std::vector<std::uint8_t> cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
    const auto decoded = DecodePayload(cut);
    if (decoded) {
      EXPECT_TRUE(*decoded == input) << "cut at " << length;
    }
  }
}

}  // namespace
