/*
 * Turns up to 271 bytes into a QR symbol of version 1 to 10 in byte mode and reads single modules
 * back from the packed result. EncodeQr picks the version and level, writes the data bits, adds
 * Reed-Solomon codewords, draws the function patterns and fills the rest in a zigzag. The eight
 * masks are scored on bit-packed copies, so the grid itself is masked once, with the winner.
 * Function patterns must be drawn before codewords are placed, since their marks decide which
 * modules carry data.
 */
#include "panel/qr/qr_code.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brindle {
namespace {

constexpr int kMaxVersion = 10;
// 57 modules at version 10, so a whole line fits one 64-bit word, as the packed rows, columns and
// masks require; version 12, with 65, would not fit.
constexpr int kMaxSide = 4 * kMaxVersion + 17;
constexpr int kMaxCodewords = 346;     // version 10
constexpr std::size_t kMaxBytes = 271;  // version 10 at level L
constexpr int kMaxEccPerBlock = 30;

enum Level { kLevelL = 0, kLevelM = 1, kLevelQ = 2, kLevelH = 3 };
// The 2-bit indicator of each level in the format information.
constexpr int kLevelBits[4] = {1, 0, 3, 2};

// ISO/IEC 18004 table 9 for versions 1 to 10: error-correction codewords per block and blocks.
constexpr int kEccPerBlock[4][kMaxVersion] = {
    {7, 10, 15, 20, 26, 18, 20, 24, 30, 18},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28},
};
constexpr int kBlocks[4][kMaxVersion] = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 4},
    {1, 1, 1, 2, 2, 4, 4, 4, 5, 5},
    {1, 1, 2, 2, 4, 4, 6, 6, 8, 8},
    {1, 1, 2, 4, 4, 4, 5, 6, 8, 8},
};

// Modules left once the function patterns are taken out, in whole codewords; the division drops
// leftover bits. Version 1 gives 208 / 8 = 26, version 2 gives (384 - 25) / 8 = 44 with 7 bits
// over.
int TotalCodewords(int version) {
  int removed = 0;
  if (version > 1) {
    const int a = (version / 7 + 2) * (25 * (version / 7) + 40);
    const int r = version < 7 ? 55 : 19;
    removed = a - r;
  }
  return (((16 * version + 128) * version + 64) - removed) / 8;
}

int DataCapacity(int version, int level) {
  return TotalCodewords(version) - kEccPerBlock[level][version - 1] * kBlocks[level][version - 1];
}

// Rounds up 4 mode bits, a length field of 8 bits (16 from version 10 on) and the data: 12 + 7 =
// 19 and 20 + 7 = 27. 17 bytes need 155 / 8 = 19 codewords, exactly what version 1 holds at level
// L.
int BytesNeeded(std::size_t length, int version) {
  const int n = static_cast<int>(length);
  return version < 10 ? (8 * n + 19) / 8 : (8 * n + 27) / 8;
}

// GF(256) with the reducing polynomial 0x11D, as exponent and logarithm tables of alpha = 2.
struct GaloisTables {
  // Holds the cycle of 255 powers twice, so the sum of two logarithms, at most 254 + 254 = 508,
  // indexes it without a modulo.
  std::uint8_t exp[512] = {};
  std::uint8_t log[256] = {};
};

constexpr GaloisTables MakeGaloisTables() {
  GaloisTables tables;
  int value = 1;
  for (int i = 0; i < 255; ++i) {
    tables.exp[i] = static_cast<std::uint8_t>(value);
    tables.exp[i + 255] = static_cast<std::uint8_t>(value);
    tables.log[value] = static_cast<std::uint8_t>(i);
    value <<= 1;
    if (value & 0x100) value ^= 0x11D;
  }
  return tables;
}

constexpr GaloisTables kGalois = MakeGaloisTables();

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kGalois.exp[kGalois.log[a] + kGalois.log[b]];
}

// Generator polynomial with roots alpha^0 .. alpha^(degree - 1), leading coefficient dropped.
void RsDivisor(int degree, std::uint8_t* divisor) {
  std::memset(divisor, 0, static_cast<std::size_t>(degree));
  divisor[degree - 1] = 1;
  std::uint8_t root = 1;
  // Each pass multiplies the polynomial by the factor of one more root. For degree 2 the terms go
  // from {0, 1} to {1, 1} and then {3, 2}, which stands for x^2 + 3x + 2.
  for (int i = 0; i < degree; ++i) {
    for (int j = 0; j < degree; ++j) {
      divisor[j] = GfMultiply(divisor[j], root);
      if (j + 1 < degree) divisor[j] ^= divisor[j + 1];
    }
    root = GfMultiply(root, 2);
  }
}

// Long division as a shift register: the leading remainder byte combined with the next data byte
// selects the multiple of the divisor to XOR in. A zero factor changes nothing and has no
// logarithm, hence the early continue.
void RsRemainder(const std::uint8_t* data, int length, const std::uint8_t* divisor, int degree, std::uint8_t* out) {
  std::uint8_t divisorLog[kMaxEccPerBlock];
  for (int j = 0; j < degree; ++j) divisorLog[j] = kGalois.log[divisor[j]];  // divisor terms are never 0
  std::memset(out, 0, static_cast<std::size_t>(degree));
  for (int i = 0; i < length; ++i) {
    const std::uint8_t factor = data[i] ^ out[0];
    for (int j = 0; j + 1 < degree; ++j) out[j] = out[j + 1];
    out[degree - 1] = 0;
    if (factor == 0) continue;
    const int factorLog = kGalois.log[factor];
    for (int j = 0; j < degree; ++j) out[j] ^= kGalois.exp[divisorLog[j] + factorLog];
  }
}

// Appends values most significant bit first. Put sets bits but does not clear them, so the buffer
// must start zeroed; it checks no bounds, so the caller must stay within the capacity.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* bytes) : bytes_(bytes) {}
  void Put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if ((value >> i) & 1) bytes_[bits_ >> 3] |= static_cast<std::uint8_t>(0x80 >> (bits_ & 7));
      ++bits_;
    }
  }
  int bits() const { return bits_; }

 private:
  std::uint8_t* bytes_;
  int bits_ = 0;
};

// The module grid of one symbol with its function-pattern marks.
struct Grid {
  int side = 0;
  std::uint8_t dark[kMaxSide * kMaxSide] = {};
  std::uint8_t function[kMaxSide * kMaxSide] = {};

  void SetFunction(int x, int y, bool isDark) {
    dark[y * side + x] = isDark ? 1 : 0;
    function[y * side + x] = 1;
  }
};

int AlignmentCentres(int version, int* centres) {
  if (version == 1) return 0;
  const int last = 4 * version + 10;
  if (version < 7) {
    centres[0] = 6;
    centres[1] = last;
    return 2;
  }
  centres[0] = 6;
  centres[1] = (4 * version + 4) / 2 + 6;
  centres[2] = last;
  return 3;
}

// Includes the light separator at distance 4, whose outer sides fall off the grid and are skipped.
void DrawFinder(Grid& grid, int cx, int cy) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = cx + dx;
      const int y = cy + dy;
      if (x < 0 || y < 0 || x >= grid.side || y >= grid.side) continue;
      const int distance = std::max(std::abs(dx), std::abs(dy));
      grid.SetFunction(x, y, distance != 2 && distance != 4);
    }
  }
}

// Both copies of the 15-bit format information (level and mask, BCH 0x537, XOR 0x5412), and the
// dark module, each handed to set(x, y, dark).
template <typename Set>
void PlaceFormat(int side, int level, int mask, Set set) {
  // For level L and mask 0 the data is 8, the remainder 0x3D6 and the result 0x23D6 ^ 0x5412 =
  // 0x77C4.
  const int data = kLevelBits[level] << 3 | mask;
  int remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  const int bits = (data << 10 | remainder) ^ 0x5412;
  const auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  for (int i = 0; i <= 5; ++i) set(8, i, bit(i));
  set(8, 7, bit(6));
  set(8, 8, bit(7));
  set(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) set(14 - i, 8, bit(i));
  for (int i = 0; i < 8; ++i) set(side - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) set(8, side - 15 + i, bit(i));
  set(8, side - 8, true);
}

void DrawFormat(Grid& grid, int level, int mask) {
  PlaceFormat(grid.side, level, mask, [&grid](int x, int y, bool dark) { grid.SetFunction(x, y, dark); });
}

// Order matters: the timing lines run the full length first, and the finders then overwrite their
// ends.
void DrawFunctionPatterns(Grid& grid, int version) {
  const int side = grid.side;
  for (int i = 0; i < side; ++i) {
    grid.SetFunction(6, i, i % 2 == 0);
    grid.SetFunction(i, 6, i % 2 == 0);
  }
  DrawFinder(grid, 3, 3);
  DrawFinder(grid, side - 4, 3);
  DrawFinder(grid, 3, side - 4);
  int centres[3];
  const int count = AlignmentCentres(version, centres);
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      const bool onFinder = (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
      if (onFinder) continue;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          grid.SetFunction(centres[i] + dx, centres[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
      }
    }
  }
  // Reserve the format areas (written per mask later) and the dark module.
  DrawFormat(grid, 0, 0);
  // From version 7 on the symbol also states its version: the number and a 12-bit remainder,
  // written as two mirrored blocks beside the finders. Version 7 gives 0x7C94.
  if (version >= 7) {
    int remainder = version;
    for (int i = 0; i < 12; ++i) remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
    const long bits = static_cast<long>(version) << 12 | remainder;
    for (int i = 0; i < 18; ++i) {
      const bool isDark = ((bits >> i) & 1) != 0;
      const int a = side - 11 + i % 3;
      const int b = i / 3;
      grid.SetFunction(a, b, isDark);
      grid.SetFunction(b, a, isDark);
    }
  }
}

// The zigzag from the right edge, column pairs alternately upwards and downwards.
void PlaceCodewords(Grid& grid, const std::uint8_t* codewords, int count) {
  const int side = grid.side;
  const int totalBits = count * 8;
  int i = 0;
  for (int right = side - 1; right >= 1; right -= 2) {
    // Column 6 is the vertical timing pattern, so the pairs beyond it shift left by one: with side
    // 21 they start at 20, 18 and so on to 8, then at 5, 3 and 1.
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int vertical = 0; vertical < side; ++vertical) {
      const int y = upward ? side - 1 - vertical : vertical;
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        // Fixed modules take no bit. Modules left after the last codeword stay light here but
        // still count as free, so the mask applies to them too.
        if (grid.function[y * side + x] || i >= totalBits) continue;
        grid.dark[y * side + x] = (codewords[i >> 3] >> (7 - (i & 7))) & 1;
        ++i;
      }
    }
  }
}

constexpr bool MaskCondition(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

// The eight mask patterns over the largest symbol as bit rows (bit x of row y) and bit columns
// (bit y of column x), built at compile time.
struct MaskPatterns {
  std::uint64_t rows[8][kMaxSide] = {};
  std::uint64_t columns[8][kMaxSide] = {};
};

constexpr MaskPatterns MakeMaskPatterns() {
  MaskPatterns patterns;
  for (int mask = 0; mask < 8; ++mask) {
    for (int y = 0; y < kMaxSide; ++y) {
      for (int x = 0; x < kMaxSide; ++x) {
        if (!MaskCondition(mask, x, y)) continue;
        patterns.rows[mask][y] |= std::uint64_t{1} << x;
        patterns.columns[mask][x] |= std::uint64_t{1} << y;
      }
    }
  }
  return patterns;
}

constexpr MaskPatterns kMaskPatterns = MakeMaskPatterns();

void ApplyMask(Grid& grid, int mask) {
  for (int y = 0; y < grid.side; ++y) {
    std::uint8_t* row = grid.dark + y * grid.side;
    const std::uint8_t* functionRow = grid.function + y * grid.side;
    const std::uint64_t pattern = kMaskPatterns.rows[mask][y];
    for (int x = 0; x < grid.side; ++x) row[x] ^= static_cast<std::uint8_t>((pattern >> x) & 1) & (functionRow[x] ^ 1);
  }
}

// The run history of one line for the 1:1:3:1:1 finder-like rule, newest run first, kept in a
// ring so that adding a run moves nothing.
class FinderRuns {
 public:
  explicit FinderRuns(int side) : side_(side) {}
  void Add(int length) {
    // A newest run of 0 means that the history is empty. The border is added even when length is
    // 0, which is the case for a line that starts dark.
    if (Run(0) == 0) length += side_;  // the light border before the line
    head_ = (head_ + 7) & 7;
    runs_[head_] = length;
  }
  // Expects the newest run to be light, so that Run(1) is dark. Runs of 4, 1, 1, 3, 1, 1, 1 from
  // newest to oldest count once; with 4 at both ends they count twice.
  int CountPatterns() const {
    const int n = Run(1);
    const bool core = n > 0 && Run(2) == n && Run(3) == n * 3 && Run(4) == n && Run(5) == n;
    if (!core) return 0;
    return (Run(0) >= n * 4 && Run(6) >= n ? 1 : 0) + (Run(6) >= n * 4 && Run(0) >= n ? 1 : 0);
  }
  int TerminateAndCount(bool runDark, int length) {
    if (runDark) {
      Add(length);
      length = 0;
    }
    Add(length + side_);  // the light border after the line
    return CountPatterns();
  }

 private:
  int Run(int age) const { return runs_[(head_ + age) & 7]; }

  int side_;
  int head_ = 0;
  int runs_[8] = {};
};

// One line of modules as bits (bit x of a row, bit y of a column), 1 dark.
using Lines = std::uint64_t[kMaxSide];

// The grid as bit rows and bit columns: the modules, and the modules that data and masks may
// change.
struct PackedGrid {
  Lines darkRows{};
  Lines darkColumns{};
  Lines freeRows{};
  Lines freeColumns{};
};

void Pack(const Grid& grid, PackedGrid& packed) {
  for (int y = 0; y < grid.side; ++y) {
    for (int x = 0; x < grid.side; ++x) {
      const std::uint64_t dark = grid.dark[y * grid.side + x];
      const std::uint64_t free = grid.function[y * grid.side + x] ^ 1;
      packed.darkRows[y] |= dark << x;
      packed.darkColumns[x] |= dark << y;
      packed.freeRows[y] |= free << x;
      packed.freeColumns[x] |= free << y;
    }
  }
}

// The format information of a mask written into bit rows and columns.
void FormatBits(int side, int level, int mask, Lines rows, Lines columns) {
  // The packed lines still carry the placeholder format from the reserve step, so each bit is
  // cleared before the new one is set.
  PlaceFormat(side, level, mask, [rows, columns](int x, int y, bool dark) {
    const std::uint64_t value = dark ? 1 : 0;
    rows[y] = (rows[y] & ~(std::uint64_t{1} << x)) | (value << x);
    columns[x] = (columns[x] & ~(std::uint64_t{1} << y)) | (value << y);
  });
}

// Runs of five or more (3, then 1 per further module) and finder-like patterns (40 each) of one
// line, walked run by run.
long LinePenalty(std::uint64_t line, int side) {
  long penalty = 0;
  FinderRuns history(side);
  int position = 0;
  bool runDark = false;
  int run = 0;
  while (position < side) {
    const bool dark = ((line >> position) & 1) != 0;
    // Turns the current run into trailing zeros, whose count is its length. The builtin is
    // undefined for 0, which occurs when only light modules are left; the 64 is then cut to the
    // end of the line.
    const std::uint64_t rest = dark ? ~(line >> position) : (line >> position);
    int length = rest == 0 ? 64 : __builtin_ctzll(rest);
    length = std::min(length, side - position);
    if (position == 0 && !dark) {
      run = length;  // the first run continues the (light) start state
    } else {
      history.Add(run);
      // Patterns are counted when a light run has just ended, which is when runDark is still false
      // here.
      if (!runDark) penalty += history.CountPatterns() * 40;
      run = length;
    }
    runDark = dark;
    // A run of 7 costs 3 + 2 = 5.
    if (run >= 5) penalty += 3 + (run - 5);
    position += length;
  }
  return penalty + history.TerminateAndCount(runDark, run) * 40;
}

long Penalty(const Lines rows, const Lines columns, int side) {
  long penalty = 0;
  int darkCount = 0;
  for (int i = 0; i < side; ++i) {
    penalty += LinePenalty(rows[i], side) + LinePenalty(columns[i], side);
    darkCount += __builtin_popcountll(rows[i]);
  }
  // Bit x of the tests below stands for the 2 by 2 square at columns x and x + 1. The mask drops
  // bits from the last column on, where the inverted words would count as light.
  const std::uint64_t pairs = (std::uint64_t{1} << (side - 1)) - 1;
  for (int y = 0; y + 1 < side; ++y) {
    const std::uint64_t a = rows[y];
    const std::uint64_t b = rows[y + 1];
    const std::uint64_t allDark = a & b & (a >> 1) & (b >> 1);
    const std::uint64_t allLight = ~a & ~b & ~(a >> 1) & ~(b >> 1);
    penalty += 3L * __builtin_popcountll((allDark | allLight) & pairs);
  }
  const int total = side * side;
  // Steps of 5 percent away from an even split: 265 dark modules of 441 give (890 + 440) / 441 - 1
  // = 2. The total is odd, so an exact half, which would give -1, cannot occur.
  const int k = (std::abs(darkCount * 20 - total * 10) + total - 1) / total - 1;
  return penalty + 10L * k;
}

// Data codewords cut into blocks (shorter blocks first), each with its error correction,
// interleaved column by column.
void AddErrorCorrection(const std::uint8_t* data, int version, int level, std::uint8_t* out) {
  const int blocks = kBlocks[level][version - 1];
  const int eccLength = kEccPerBlock[level][version - 1];
  const int total = TotalCodewords(version);
  // Version 5 at level Q has 134 codewords in 4 blocks: 134 % 4 = 2, so 2 short blocks of 33 - 18
  // = 15 data codewords come before 2 of 16.
  const int shortBlocks = blocks - total % blocks;
  const int shortDataLength = total / blocks - eccLength;
  std::uint8_t divisor[kMaxEccPerBlock];
  RsDivisor(eccLength, divisor);
  std::uint8_t ecc[8][kMaxEccPerBlock];
  const std::uint8_t* blockStart[8];
  int blockLength[8];
  const std::uint8_t* cursor = data;
  for (int b = 0; b < blocks; ++b) {
    blockStart[b] = cursor;
    blockLength[b] = shortDataLength + (b < shortBlocks ? 0 : 1);
    RsRemainder(cursor, blockLength[b], divisor, eccLength, ecc[b]);
    cursor += blockLength[b];
  }
  int k = 0;
  for (int i = 0; i <= shortDataLength; ++i) {
    for (int b = 0; b < blocks; ++b) {
      if (i < blockLength[b]) out[k++] = blockStart[b][i];
    }
  }
  for (int i = 0; i < eccLength; ++i) {
    for (int b = 0; b < blocks; ++b) out[k++] = ecc[b][i];
  }
}

}  // namespace

// Returns false with size 0 for more than 271 bytes or for null data with a length. Empty input is
// valid and gives a version 1 symbol.
bool EncodeQr(const std::uint8_t* data, std::size_t length, QrSymbol* out) {
  if (out == nullptr) return false;
  out->size = 0;
  if ((data == nullptr && length != 0) || length > kMaxBytes) return false;

  int version = 1;
  while (version <= kMaxVersion && BytesNeeded(length, version) > DataCapacity(version, kLevelL)) ++version;
  if (version > kMaxVersion) return false;
  int level = kLevelL;
  // Uses spare room for a stronger level without growing the symbol: 10 bytes need 12 codewords,
  // and version 1 offers 9 at H but 13 at Q, so Q is taken.
  for (int candidate = kLevelH; candidate > kLevelL; --candidate) {
    if (BytesNeeded(length, version) <= DataCapacity(version, candidate)) {
      level = candidate;
      break;
    }
  }

  const int capacity = DataCapacity(version, level);
  std::uint8_t dataCodewords[kMaxCodewords] = {};
  BitWriter writer(dataCodewords);
  writer.Put(0x4, 4);
  writer.Put(static_cast<unsigned>(length), version < 10 ? 8 : 16);
  for (std::size_t i = 0; i < length; ++i) writer.Put(data[i], 8);
  const int capacityBits = capacity * 8;
  // With either length field the data ends 4 bits past a byte boundary, so the terminator
  // completes that codeword and the padding starts on a boundary.
  writer.Put(0, std::min(4, capacityBits - writer.bits()));
  writer.Put(0, (8 - writer.bits() % 8) % 8);
  for (std::uint8_t pad = 0xEC; writer.bits() < capacityBits; pad ^= 0xEC ^ 0x11) writer.Put(pad, 8);

  std::uint8_t codewords[kMaxCodewords];
  AddErrorCorrection(dataCodewords, version, level, codewords);

  Grid grid;
  grid.side = 4 * version + 17;
  DrawFunctionPatterns(grid, version);
  PlaceCodewords(grid, codewords, TotalCodewords(version));

  PackedGrid packed;
  Pack(grid, packed);
  int bestMask = 0;
  long bestPenalty = -1;
  for (int mask = 0; mask < 8; ++mask) {
    Lines rows;
    Lines columns;
    for (int i = 0; i < grid.side; ++i) {
      rows[i] = packed.darkRows[i] ^ (kMaskPatterns.rows[mask][i] & packed.freeRows[i]);
      columns[i] = packed.darkColumns[i] ^ (kMaskPatterns.columns[mask][i] & packed.freeColumns[i]);
    }
    FormatBits(grid.side, level, mask, rows, columns);
    const long penalty = Penalty(rows, columns, grid.side);
    // The comparison is strict, so the lowest mask number wins a tie; -1 marks that nothing has
    // been scored yet.
    if (bestPenalty < 0 || penalty < bestPenalty) {
      bestPenalty = penalty;
      bestMask = mask;
    }
  }
  ApplyMask(grid, bestMask);
  DrawFormat(grid, level, bestMask);

  std::memset(out->modules, 0, sizeof(out->modules));
  for (int i = 0; i < grid.side * grid.side; ++i) {
    if (grid.dark[i]) out->modules[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  out->size = static_cast<std::uint8_t>(grid.side);
  return true;
}

// Reports failure through the symbol alone: a null or too long text leaves one whose QrSymbolSize
// is 0. The terminating null is not encoded.
void EncodeQrText(QrSymbol* out, const char* text) {
  if (out == nullptr) return;
  *out = QrSymbol{};
  if (text == nullptr) return;
  EncodeQr(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), out);
}

int QrSymbolSize(const QrSymbol* symbol) {
  if (symbol == nullptr || symbol->size < 21 || symbol->size > kMaxSide) return 0;
  return symbol->size;
}

// Coordinates outside the symbol give 0, the same as a light module, so a caller may also ask for
// the border.
int QrSymbolModule(const QrSymbol* symbol, int x, int y) {
  const int side = QrSymbolSize(symbol);
  if (side == 0 || x < 0 || y < 0 || x >= side || y >= side) return 0;
  const int index = y * side + x;
  return (symbol->modules[index / 8] >> (index % 8)) & 1;
}

}  // namespace brindle
