// The bytes of a shell link file ([MS-SHLLINK]), apart from the COM object that collects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle::platform {

struct ShellLinkFields {
  std::u16string target;  // A local path ("C:\...").
  std::u16string arguments;
  std::u16string workingDirectory;
  std::u16string description;
  std::u16string iconLocation;
  std::int32_t iconIndex = 0;
  std::uint32_t targetAttributes = 0;
};

std::vector<std::uint8_t> SerializeShellLink(const ShellLinkFields& fields);

}  // namespace brindle::platform
