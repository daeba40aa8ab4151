// Payloads made by the oracles (GNU tar, bsdtar, python3's tarfile and lzma, xz) through
// scripts/pack-payload, and the helpers the payload tests compare them with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindle::test {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Runs a shell command; its exit status (-1 when it could not run).
int RunShell(const std::string& command);
std::string Quoted(const std::filesystem::path& path);

struct LzmaSettings {
  int lc = 3;
  int lp = 0;
  int pb = 2;
  std::string dictionary = "8MiB";
};

// scripts/pack-payload over a tar archive; the payload's bytes (empty when the script failed).
std::vector<std::uint8_t> PackArchive(const std::filesystem::path& archive, const LzmaSettings& settings = {});
// The payload of a folder, as the build packs it; `setupProgram` (when given) receives a copy of
// the test child with the payload attached as its resource.
std::vector<std::uint8_t> PackTree(const std::filesystem::path& tree, const std::filesystem::path& setupProgram = {});
// A copy of the test child with `payload` attached as its RT_RCDATA 201 resource.
bool AttachPayload(const std::vector<std::uint8_t>& payload, const std::filesystem::path& setupProgram);

// LzmaDecode of a payload into a buffer of its declared size, or nothing when it refuses.
std::optional<std::vector<std::uint8_t>> DecodePayload(const std::vector<std::uint8_t>& payload);

// A small tree of files and folders with text, code-like and random bytes, names with blanks and
// non-ASCII letters, an empty file and an empty folder.
void MakeSampleTree(const std::filesystem::path& root);
// Every file and folder below `expected` exists in `actual` with the same bytes, and nothing
// more; reports each difference as a test failure.
void ExpectSameTree(const std::filesystem::path& expected, const std::filesystem::path& actual);

}  // namespace brindle::test
