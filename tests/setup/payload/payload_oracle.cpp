/*
 * Builds payloads with tools that share no code with the decoder under test, and decodes and
 * compares the results. PackArchive and PackTree both go through RunPack, which runs the
 * pack-payload script in a shell; AttachPayload bypasses the script so that damaged bytes reach a
 * program unchanged. DecodePayload takes the same two steps for any payload: parse the header,
 * then decode into buffers of the sizes it gives. Intermediate files live in scoped temporary
 * directories, so results are read before these go out of scope.
 */
#include "tests/setup/payload/payload_oracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "setup/payload/lzma_decoder.h"
#include "setup/payload/payload_header.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no test failure, so callers compare sizes
// or contents.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Gives -1 when the shell could not be started or did not exit normally, so comparing with 0
// covers those cases too. For a pipeline the shell reports the status of its last command.
int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs literal; the path itself must not contain a single
// quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

namespace {

fs::path PackScript() { return SourceDir() / "scripts" / "pack-payload"; }

// `source` is option text with its path already quoted. An empty `program` means that only the
// payload is made and no setup program is written.
std::vector<std::uint8_t> RunPack(const std::string& source, const LzmaSettings& settings, const fs::path& program) {
  ScopedTempDir temp;
  const fs::path out = temp.path() / "payload.bin";
  std::string command = Quoted(PackScript()) + " " + source + " --out " + Quoted(out) +
                        " --lc " + std::to_string(settings.lc) + " --lp " + std::to_string(settings.lp) +
                        " --pb " + std::to_string(settings.pb) + " --dict " + settings.dictionary;
  if (!program.empty()) command += " --attach-to " + Quoted(TestChildPath()) + " --program-out " + Quoted(program);
  // A failure is recorded here and returned as an empty vector, which callers can test for.
  if (RunShell(command) != 0) {
    ADD_FAILURE() << "pack-payload failed: " << command;
    return {};
  }
  return ReadBytes(out);
}

}  // namespace

std::vector<std::uint8_t> PackArchive(const fs::path& archive, const LzmaSettings& settings) {
  return RunPack("--archive " + Quoted(archive), settings, {});
}

std::vector<std::uint8_t> PackTree(const fs::path& tree, const fs::path& setupProgram) {
  return RunPack("--tree " + Quoted(tree), {}, setupProgram);
}

bool AttachPayload(const std::vector<std::uint8_t>& payload, const fs::path& setupProgram) {
  // The script compresses an archive first; these bytes are attached as they are, in its records.
  ScopedTempDir temp;
  const fs::path section = temp.path() / "section.bin";
  // The record starts with 16 bytes: three little-endian 32-bit fields, then four bytes left at
  // zero.
  std::vector<std::uint8_t> record(16, 0);
  const std::uint32_t fields[3] = {10, kInstallerPayloadResourceId, static_cast<std::uint32_t>(payload.size())};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 4; ++i) record[f * 4 + i] = static_cast<std::uint8_t>(fields[f] >> (8 * i));
  }
  record.insert(record.end(), payload.begin(), payload.end());
  // Pads the record to a multiple of 4 while the size field keeps the true length: 5 payload bytes
  // make 21 in all, and (21 + 3) / 4 * 4 = 24.
  record.resize((record.size() + 3) / 4 * 4, 0);
  WriteBytes(section, record);
  // objcopy writes its result to setupProgram, so the test child itself stays as it was.
  return RunShell("objcopy --add-section .brindle_rsrc=" + Quoted(section) + " " + Quoted(TestChildPath()) + " " +
                  Quoted(setupProgram)) == 0;
}

std::optional<std::vector<std::uint8_t>> DecodePayload(const std::vector<std::uint8_t>& payload) {
  PayloadHeader header;
  if (!ParsePayloadHeader(payload.data(), payload.size(), &header)) return std::nullopt;
  std::vector<std::uint8_t> output(header.unpackedSize);
  // The header counts bytes and the decoder takes 16-bit entries, so the division rounds up: 15982
  // bytes are 7991 entries.
  std::vector<std::uint16_t> probabilities((header.probabilityBytes + 1) / 2);
  if (!LzmaDecode(payload.data(), payload.size(), output.data(), output.size(), probabilities.data(),
                  probabilities.size())) {
    return std::nullopt;
  }
  return output;
}

void MakeSampleTree(const fs::path& root) {
  fs::create_directories(root / "Web" / "img");
  fs::create_directories(root / "empty folder");
  std::ofstream(root / "Web" / "index.html") << "<!doctype html><title>Brindle</title>\n";
  // The escapes are the UTF-8 bytes of an accented e. The space after them also ends the hex
  // escape, which would otherwise take in a following hex digit.
  std::ofstream(root / "Web" / "caf\xc3\xa9 menu.txt") << "menu\n";
  std::ofstream(root / "empty.txt");
  // The fixed seed gives the same noise on every run; such bytes hardly compress.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  WriteBytes(root / "Web" / "img" / "noise.bin", noise);
  // Code-like bytes: calls and jumps that the x86 filter converts.
  std::vector<std::uint8_t> code;
  for (int i = 0; i < 20000; ++i) {
    // Each group has five bytes: an opcode, `i` in little-endian order, a zero, and a top byte of
    // 0x00 or 0xFF, the two values the filter accepts. For i = 3 the group is E8 03 00 00 00.
    code.push_back(i % 3 == 0 ? 0xE8 : 0x90);
    code.push_back(static_cast<std::uint8_t>(i));
    code.push_back(static_cast<std::uint8_t>(i >> 8));
    code.push_back(0);
    code.push_back(i % 2 ? 0 : 0xFF);
  }
  WriteBytes(root / "Brindle.exe", code);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of a text that repeats itself\n";
  std::ofstream(root / "LICENSE.txt") << text;
  // A path longer than the 100 bytes of a tar name field.
  fs::path deep = root;
  // Each folder name has 27 characters, so six of them with their separators make 167 before the
  // file name.
  for (int i = 0; i < 6; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
  fs::create_directories(deep);
  std::ofstream(deep / "deep-file-with-a-long-name.txt") << "deep\n";
}

// The first pass finds entries that are missing or differ, the second finds extra ones. Only kind
// and content are compared, not permissions or times.
void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
  std::set<fs::path> seen;
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    const fs::path relative = fs::relative(entry.path(), expected);
    seen.insert(relative);
    const fs::path other = actual / relative;
    if (entry.is_directory()) {
      EXPECT_TRUE(fs::is_directory(other)) << relative;
    } else {
      // A failed ASSERT leaves only this function; the calling test goes on.
      ASSERT_TRUE(fs::is_regular_file(other)) << relative;
      EXPECT_TRUE(ReadBytes(entry.path()) == ReadBytes(other)) << relative << " differs";
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(actual)) {
    EXPECT_TRUE(seen.count(fs::relative(entry.path(), actual))) << "unexpected " << entry.path();
  }
}

}  // namespace brindle::test
