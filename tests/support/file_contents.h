// A file's bytes as a test compares them.
#pragma once

#include <filesystem>
#include <string>

namespace brindle::test {

// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes the file whole, making its folders first.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace brindle::test
