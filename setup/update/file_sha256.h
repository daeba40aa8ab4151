// The SHA-256 of a downloaded file, as the lowercase hexadecimal text update manifests carry.
#pragma once

#include <string>

namespace brindle {

// 64 lowercase hexadecimal digits, or empty when any step (open, hash, read) failed.
std::string ComputeFileSha256Hex(const std::u16string& path);

}  // namespace brindle
