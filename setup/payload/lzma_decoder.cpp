/*
 * Decodes an LZMA stream into one output buffer that also serves as the dictionary, so matches
 * copy from bytes already written. LzmaDecode checks header and buffers, resets the counters, then
 * loops: RangeDecoder yields bits, the Decode helpers turn them into literals, lengths and
 * distances, and `state` helps select the counters for the next symbol. A modelled bit changes the
 * counter it used, so bits must be read in exactly the encoder's order. The x86 filter runs last,
 * over the finished output.
 */
#include "setup/payload/lzma_decoder.h"

#include <algorithm>
#include <cstring>

#include "setup/payload/bcj_x86.h"
#include "setup/payload/payload_header.h"

namespace brindle {
namespace {

constexpr unsigned kProbabilityBits = 11;
constexpr std::uint16_t kProbabilityInit = 1 << (kProbabilityBits - 1);
// Each update moves a counter 1/32 of the way to its limit. From 1024 the shifts keep it within 31
// to 2017, so neither bit value ever gets an empty share of the range.
constexpr unsigned kMoveBits = 5;
constexpr std::uint32_t kTopValue = 1u << 24;  // The range is renormalised below this.

constexpr unsigned kNumStates = 12;
constexpr unsigned kNumLiteralStates = 7;  // States below 7 follow a literal.
constexpr unsigned kPosStatesMax = 1 << 4;
constexpr unsigned kLenToPosStates = 4;
constexpr unsigned kEndPosModelIndex = 14;
constexpr unsigned kNumFullDistances = 1 << (kEndPosModelIndex >> 1);
constexpr unsigned kAlignBits = 4;
constexpr unsigned kMatchMinLength = 2;
constexpr std::uint32_t kEndMarkerDistance = 0xFFFFFFFF;

// The length model: two choice bits, 8 low and 8 middle lengths per position state, 256 high.
constexpr std::size_t kLenChoice = 0;
constexpr std::size_t kLenChoice2 = 1;
constexpr std::size_t kLenLow = 2;
constexpr std::size_t kLenMid = kLenLow + kPosStatesMax * 8;
constexpr std::size_t kLenHigh = kLenMid + kPosStatesMax * 8;
constexpr std::size_t kLenModelSize = kLenHigh + 256;

// Where each model lives in the probability table.
constexpr std::size_t kIsMatch = 0;
constexpr std::size_t kIsRep = kIsMatch + kNumStates * kPosStatesMax;
constexpr std::size_t kIsRepG0 = kIsRep + kNumStates;
constexpr std::size_t kIsRepG1 = kIsRepG0 + kNumStates;
constexpr std::size_t kIsRepG2 = kIsRepG1 + kNumStates;
constexpr std::size_t kIsRep0Long = kIsRepG2 + kNumStates;
constexpr std::size_t kPosSlot = kIsRep0Long + kNumStates * kPosStatesMax;
constexpr std::size_t kSpecPos = kPosSlot + kLenToPosStates * 64;
// Tree nodes count from 1, hence the extra counter: within the kSpecPos block slot 4 begins at
// index 1 and slot 13 ends at 83 + 31 = 114.
constexpr std::size_t kAlign = kSpecPos + 1 + kNumFullDistances - kEndPosModelIndex;
constexpr std::size_t kMatchLen = kAlign + (1 << kAlignBits);
constexpr std::size_t kRepLen = kMatchLen + kLenModelSize;
constexpr std::size_t kLiteral = kRepLen + kLenModelSize;
constexpr std::size_t kLiteralCoderSize = 0x300;
static_assert(kLiteral * 2 == 3694, "the fixed models fill the header's fixed probability bytes");

// The range decoder. Reading past the input yields zeros and marks the stream as overrun; the
// decode loop checks the mark after every symbol.
class RangeDecoder {
 public:
  RangeDecoder(const std::uint8_t* next, const std::uint8_t* end, std::uint32_t code)
      : next_(next), end_(end), code_(code) {}

  bool overrun() const { return overrun_; }

  [[gnu::always_inline]] unsigned Bit(std::uint16_t* probability) {
    // With a fresh counter the first bound is 0x1FFFFF * 1024 = 0x7FFFFC00. A code below it is a 0
    // and raises the counter to 1056; otherwise it is a 1 and lowers it to 992.
    const std::uint32_t bound = (range_ >> kProbabilityBits) * *probability;
    unsigned bit;
    if (code_ < bound) {
      range_ = bound;
      *probability = static_cast<std::uint16_t>(*probability + (((1u << kProbabilityBits) - *probability) >> kMoveBits));
      bit = 0;
    } else {
      range_ -= bound;
      code_ -= bound;
      *probability = static_cast<std::uint16_t>(*probability - (*probability >> kMoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  // The same decision without a branch, for bits no predictor can guess (literals of noisy
  // data): the masks pick each side's update.
  [[gnu::always_inline]] unsigned BitWithoutBranch(std::uint16_t* probability) {
    const std::uint32_t p = *probability;
    const std::uint32_t bound = (range_ >> kProbabilityBits) * p;
    const std::uint32_t one = 0u - static_cast<std::uint32_t>(code_ >= bound);  // All ones for a 1.
    range_ = (bound & ~one) | ((range_ - bound) & one);
    code_ -= bound & one;
    *probability = static_cast<std::uint16_t>(p + ((((1u << kProbabilityBits) - p) >> kMoveBits) & ~one) -
                                              ((p >> kMoveBits) & one));
    Normalize();
    return one & 1;
  }

  // Bits of equal probability, most significant first.
  std::uint32_t DirectBits(unsigned count) {
    std::uint32_t result = 0;
    do {
      range_ >>= 1;
      // Subtracts first and tests afterwards: range 0x40000000 with code 0x30000000 wraps to
      // 0xF0000000, whose top bit means 0, and the mask restores the code. `count` must be at
      // least 1; DecodeDistance passes 2 or more.
      code_ -= range_;
      const std::uint32_t mask = 0u - (code_ >> 31);  // All ones when the bit is 0.
      code_ += range_ & mask;
      Normalize();
      result = (result << 1) + (mask + 1);
    } while (--count != 0);
    return result;
  }

  unsigned BitTree(std::uint16_t* probabilities, unsigned bits) {
    // The leading 1 in `m` makes it the index of the tree node: bits 1, 0, 1 visit nodes 1, 3 and
    // 6, and 13 - 8 gives 5.
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) m = (m << 1) + Bit(probabilities + m);
    return m - (1u << bits);
  }

  // Walks the same kind of tree, but the first bit read is the lowest: bits 1, 1, 0 give 3.
  unsigned ReverseBitTree(std::uint16_t* probabilities, unsigned bits) {
    unsigned m = 1;
    unsigned symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = Bit(probabilities + m);
      m = (m << 1) + bit;
      symbol |= bit << i;
    }
    return symbol;
  }

 private:
  [[gnu::always_inline]] void Normalize() {
    // One byte is enough: with counters of at least 31, a modelled bit leaves the range at 8192 *
    // 31 or more, and 256 times that is above kTopValue.
    if (range_ >= kTopValue) return;
    range_ <<= 8;
    std::uint32_t next = 0;
    if (next_ != end_) {
      next = *next_++;
    } else {
      overrun_ = true;
    }
    code_ = (code_ << 8) | next;
  }

  const std::uint8_t* next_;
  const std::uint8_t* const end_;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_;
  bool overrun_ = false;
};

// Returns the length less 2: 0 to 7, 8 to 15 or 16 to 271. Only the two short ranges depend on the
// position.
[[gnu::always_inline]] inline unsigned DecodeLength(RangeDecoder& rc, std::uint16_t* model, unsigned posState) {
  if (rc.Bit(model + kLenChoice) == 0) return rc.BitTree(model + kLenLow + posState * 8, 3);
  if (rc.Bit(model + kLenChoice2) == 0) return 8 + rc.BitTree(model + kLenMid + posState * 8, 3);
  return 16 + rc.BitTree(model + kLenHigh, 8);
}

// The zero-based distance of a match of `length` (already without the minimum of 2).
[[gnu::always_inline]] inline std::uint32_t DecodeDistance(RangeDecoder& rc, std::uint16_t* probs, unsigned length) {
  const unsigned lenState = std::min(length, kLenToPosStates - 1);
  const unsigned posSlot = rc.BitTree(probs + kPosSlot + (lenState << 6), 6);
  if (posSlot < 4) return posSlot;
  const unsigned directBits = (posSlot >> 1) - 1;
  std::uint32_t distance = (2 | (posSlot & 1)) << directBits;
  if (posSlot < kEndPosModelIndex) {
    // Slot 5 has one extra bit and base 6, so it covers 6 and 7; 6 - 5 + node 1 is counter 2 of
    // the block.
    return distance + rc.ReverseBitTree(probs + kSpecPos + distance - posSlot, directBits);
  }
  // Slot 14 has base 128 and six extra bits: two direct ones, then four modelled ones for the low
  // end, reaching 191. Slot 63 with all bits set gives the end marker.
  distance += rc.DirectBits(directBits - kAlignBits) << kAlignBits;
  return distance + rc.ReverseBitTree(probs + kAlign, kAlignBits);
}

[[gnu::always_inline]] inline unsigned DecodeLiteral(RangeDecoder& rc, std::uint16_t* coder, bool afterMatch, unsigned matchByte) {
  unsigned symbol = 1;
  if (afterMatch) {
    // The byte at the last match distance steers the model while the bits agree with it.
    do {
      const unsigned matchBit = (matchByte >> 7) & 1;
      matchByte <<= 1;
      // Counters for a match bit of 0 start at 0x100 and for 1 at 0x200; the plain ones below
      // 0x100 take over after the first mismatch.
      const unsigned bit = rc.Bit(coder + ((1 + matchBit) << 8) + symbol);
      symbol = (symbol << 1) | bit;
      if (matchBit != bit) break;
    } while (symbol < 0x100);
  }
  while (symbol < 0x100) symbol = (symbol << 1) | rc.BitWithoutBranch(coder + symbol);
  return symbol - 0x100;
}

std::uint32_t ReadBe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void CopyMatch(std::uint8_t* output, std::size_t position, std::uint32_t distance, unsigned length) {
  const std::uint8_t* from = output + position - distance - 1;
  std::uint8_t* to = output + position;
  // memcpy must not be given overlapping ranges. Distance 0 with length 5 is such a case: the byte
  // loop repeats the last byte five times.
  if (distance + 1 >= length) {
    std::memcpy(to, from, length);
  } else {
    for (unsigned i = 0; i < length; ++i) to[i] = from[i];  // Overlapping: repeats the pattern.
  }
}

}  // namespace

bool LzmaDecode(const std::uint8_t* resource, std::size_t resourceSize, std::uint8_t* output, std::size_t outputSize,
                std::uint16_t* probabilities, std::size_t probabilityCount) {
  PayloadHeader header;
  if (!ParsePayloadHeader(resource, resourceSize, &header)) return false;
  if (output == nullptr || outputSize < header.unpackedSize || probabilities == nullptr ||
      probabilityCount * 2 < header.probabilityBytes) {
    return false;
  }
  const std::uint8_t* stream = resource + kPayloadHeaderSize;
  if (stream[0] != 0) return false;
  std::fill_n(probabilities, header.probabilityBytes / 2, kProbabilityInit);

  RangeDecoder rc(stream + 5, resource + resourceSize, ReadBe32(stream + 1));
  const std::size_t unpacked = static_cast<std::size_t>(header.unpackedSize);
  const unsigned lc = header.lc;
  const unsigned lpMask = (1u << header.lp) - 1;
  const unsigned pbMask = (1u << header.pb) - 1;
  const std::uint32_t dictionarySize = header.dictionarySize;
  std::uint16_t* const literals = probabilities + kLiteral;

  unsigned state = 0;
  std::uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  std::size_t produced = 0;
  while (produced < unpacked) {
    const unsigned posState = static_cast<unsigned>(produced) & pbMask;
    if (rc.Bit(probabilities + kIsMatch + (state << 4) + posState) == 0) {
      const unsigned previous = produced > 0 ? output[produced - 1] : 0;
      // With lc 3 and lp 0, a previous byte of 0x41 gives 0x41 >> 5 = 2, so the third block of
      // 0x300 counters is used.
      const unsigned literalState = ((static_cast<unsigned>(produced) & lpMask) << lc) + (previous >> (8 - lc));
      const unsigned matchByte = state >= kNumLiteralStates ? output[produced - rep0 - 1] : 0;
      output[produced++] = static_cast<std::uint8_t>(
          DecodeLiteral(rc, literals + kLiteralCoderSize * literalState, state >= kNumLiteralStates, matchByte));
      // Forgets matches step by step: 11 becomes 5, then 2, then 0.
      state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
      if (rc.overrun()) return false;
      continue;
    }
    unsigned length;
    if (rc.Bit(probabilities + kIsRep + state) != 0) {
      // The recent distances are 0 or were checked against a shorter output, so one byte of output
      // makes all four usable.
      if (produced == 0) return false;
      if (rc.Bit(probabilities + kIsRepG0 + state) == 0) {
        if (rc.Bit(probabilities + kIsRep0Long + (state << 4) + posState) == 0) {
          state = state < kNumLiteralStates ? 9 : 11;
          output[produced] = output[produced - rep0 - 1];
          ++produced;
          if (rc.overrun()) return false;
          continue;
        }
      } else {
        // Moves the chosen distance to the front: 10, 20, 30, 40 with the third chosen becomes 30,
        // 10, 20, 40.
        std::uint32_t distance;
        if (rc.Bit(probabilities + kIsRepG1 + state) == 0) {
          distance = rep1;
        } else {
          if (rc.Bit(probabilities + kIsRepG2 + state) == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      length = DecodeLength(rc, probabilities + kRepLen, posState);
      state = state < kNumLiteralStates ? 8 : 11;
    } else {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      length = DecodeLength(rc, probabilities + kMatchLen, posState);
      state = state < kNumLiteralStates ? 7 : 10;
      rep0 = DecodeDistance(rc, probabilities, length);
      // The end marker is only valid at the declared size, where this loop has already ended.
      if (rep0 == kEndMarkerDistance) return false;
      if (rep0 >= produced || rep0 >= dictionarySize) return false;
    }
    length += kMatchMinLength;
    // Compared with what is left rather than added to `produced`; both this and the overrun check
    // must pass before the copy writes.
    if (length > unpacked - produced) return false;
    if (rc.overrun()) return false;
    CopyMatch(output, produced, rep0, length);
    produced += length;
  }
  // Matches refer to filtered bytes, so undoing the filter any earlier would corrupt later copies.
  BcjX86Decode(output, unpacked);
  return true;
}

}  // namespace brindle
