// Hexadecimal text for test vectors: either case in, lower case out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::test {

std::vector<std::uint8_t> HexToBytes(std::string_view hex);
std::string BytesToHex(const std::uint8_t* data, std::size_t length);

}  // namespace brindle::test
