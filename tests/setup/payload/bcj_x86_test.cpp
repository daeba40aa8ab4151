#include "setup/payload/bcj_x86.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/setup/payload/payload_oracle.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;
using namespace brindle::test;

// liblzma's x86 filter through xz: compressed with the filter, decompressed without it, the bytes
// are what the encoder's filter made of the program; ours must turn them back.
TEST(BcjX86Test, UndoesLiblzmaOnX86_64Code) {
  ScopedTempDir temp;
  const fs::path program = BinDir() / "Brindle.exe";
  ASSERT_TRUE(fs::exists(program));
  const fs::path filtered = temp.path() / "filtered.bin";
  ASSERT_EQ(RunShell("xz --format=raw --x86 --lzma1=preset=0 -c " + Quoted(program) +
                     " | xz --format=raw --lzma1=preset=0 -dc > " + Quoted(filtered)),
            0);
  const std::vector<std::uint8_t> original = ReadBytes(program);
  std::vector<std::uint8_t> bytes = ReadBytes(filtered);
  ASSERT_EQ(bytes.size(), original.size());
  ASSERT_NE(bytes, original) << "the filter changed nothing: no calls found?";
  BcjX86Decode(bytes.data(), bytes.size());
  EXPECT_TRUE(bytes == original);
}

TEST(BcjX86Test, KnownAnswers) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
  };
  const Case cases[] = {
      // A call at 0 whose stored absolute target 0x105 becomes 0x105 - 5 = 0x100.
      {"call", {0xE8, 0x05, 0x01, 0x00, 0x00}, {0xE8, 0x00, 0x01, 0x00, 0x00}},
      // A jump at 3 with absolute target 8: relative 0.
      {"jump after three bytes", {0x90, 0x90, 0x90, 0xE9, 0x08, 0x00, 0x00, 0x00}, {0x90, 0x90, 0x90, 0xE9, 0x00, 0x00, 0x00, 0x00}},
      // A backward call: absolute 0 at 0 is relative -5.
      {"backward", {0xE8, 0x00, 0x00, 0x00, 0x00}, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}},
      // A top byte that is neither 0x00 nor 0xFF is no near call: left alone.
      {"implausible operand", {0xE8, 0x05, 0x01, 0x00, 0x12}, {0xE8, 0x05, 0x01, 0x00, 0x12}},
      {"shorter than five bytes", {0xE8, 0x05, 0x01, 0x00}, {0xE8, 0x05, 0x01, 0x00}},
      {"no opcodes", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = c.input;
    BcjX86Decode(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, c.output);
  }
  BcjX86Decode(nullptr, 0);
}

}  // namespace
