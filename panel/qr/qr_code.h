// QR Code Model 2 symbols (ISO/IEC 18004) for the panel's share links: byte mode, one segment,
// versions 1 to 10. The encoder allocates nothing; the symbol is a fixed value the painter reads
// module by module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

// Byte 0: the side in modules (4 x version + 17, 21 to 57), 0 for no symbol. Then the modules in
// row-major order (index y x side + x), bit (index mod 8) of modules[index / 8], least significant
// bit first, 1 dark; bits after the last module are 0.
struct QrSymbol {
  std::uint8_t size = 0;
  std::uint8_t modules[407] = {};  // 3,249 modules of version 10
};
static_assert(sizeof(QrSymbol) == 408);

// The smallest version that holds the data at level L, with error correction then raised as far
// as that version allows. False with size 0 for a missing output, null data with a non-zero
// length, or more than 271 bytes.
bool EncodeQr(const std::uint8_t* data, std::size_t length, QrSymbol* out);
// Clears the symbol, then encodes the bytes of a NUL-terminated UTF-8 text (nothing for null).
void EncodeQrText(QrSymbol* out, const char* text);
// The side when the size byte is 21 to 57, else 0 (also for null).
int QrSymbolSize(const QrSymbol* symbol);
// 1 for a dark module; 0 for a light one, an invalid symbol or a position outside it.
int QrSymbolModule(const QrSymbol* symbol, int x, int y);

}  // namespace brindle
