// The tar reader of the installer payload: POSIX ustar with GNU long names ("L") and PAX
// extended ("x") and global ("g") headers; regular files and folders only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// A 12-byte numeric field: octal (leading NULs and blanks skipped, ending at a NUL, a blank or
// the field's end; no digits is 0) or GNU base-256 (high bit set; negative values refused).
bool ParseTarNumber(const std::uint8_t* field, std::uint64_t* value);

// Writes the archive's files and folders below `destination`. Links, devices and FIFOs, unsafe
// names and malformed headers stop it with a sentence in `error`; what was written stays for the
// caller to delete.
bool ExtractTar(const std::uint8_t* data, std::size_t size, std::u16string_view destination, std::u16string* error);

}  // namespace brindle
