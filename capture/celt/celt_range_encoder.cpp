/*
 * Fills a fixed-size frame from both ends: range-coded bytes from the front, raw bits from the
 * back through a small window. Each symbol method narrows the interval that starts at val_ and is
 * rng_ wide, then Normalize moves its top bytes to CarryOut, which holds back those a later carry
 * could change. Init must come first and Done last, since Done flushes both ends. A byte that
 * finds no room is dropped and sets error_, which stays set until the next Init.
 */
#include "capture/celt/celt_range_encoder.h"

#include <bit>
#include <cstring>

namespace brindle {
namespace {

// RFC 6716 section 4.1: 8-bit symbols over a 32-bit state.
constexpr int kSymBits = 8;
constexpr int kCodeBits = 32;
constexpr unsigned kSymMax = (1u << kSymBits) - 1;
// Shifting val_ by 23 leaves nine bits: the next byte and, above it, the carry.
constexpr int kCodeShift = kCodeBits - kSymBits - 1;
constexpr std::uint32_t kCodeTop = 1u << (kCodeBits - 1);
constexpr std::uint32_t kCodeBot = kCodeTop >> kSymBits;
constexpr int kWindowBits = 32;
constexpr int kUintBits = 8;

}  // namespace

int CeltIlog(std::uint32_t x) { return 32 - std::countl_zero(x); }

void RangeEncoder::Init(std::uint8_t* buffer, std::uint32_t size) {
  buf_ = buffer;
  storage_ = size;
  offs_ = 0;
  endOffs_ = 0;
  endWindow_ = 0;
  endBits_ = 0;
  // Makes Tell() start at 1: 33 minus the 32 significant bits of the initial rng_.
  totalBits_ = kCodeBits + 1;
  rng_ = kCodeTop;
  val_ = 0;
  rem_ = -1;
  ext_ = 0;
  error_ = 0;
}

int RangeEncoder::WriteByte(unsigned value) {
  if (offs_ + endOffs_ >= storage_) return -1;
  buf_[offs_++] = static_cast<std::uint8_t>(value);
  return 0;
}

int RangeEncoder::WriteByteAtEnd(unsigned value) {
  if (offs_ + endOffs_ >= storage_) return -1;
  buf_[storage_ - ++endOffs_] = static_cast<std::uint8_t>(value);
  return 0;
}

// RFC 6716 section 5.1.1: a byte can only be written once no carry can reach it any more.
void RangeEncoder::CarryOut(int c) {
  // A 0xFF byte would pass a carry on, so it is only counted. With 0x12 held, two such bytes
  // waiting and c = 0x134, the carry writes 0x13, 0x00, 0x00 and leaves 0x34 held.
  if (c != static_cast<int>(kSymMax)) {
    const int carry = c >> kSymBits;
    if (rem_ >= 0) error_ |= WriteByte(static_cast<unsigned>(rem_ + carry));
    if (ext_ > 0) {
      const unsigned sym = (kSymMax + static_cast<unsigned>(carry)) & kSymMax;
      do error_ |= WriteByte(sym);
      while (--ext_ > 0);
    }
    rem_ = c & static_cast<int>(kSymMax);
  } else {
    ext_++;
  }
}

void RangeEncoder::Normalize() {
  // Keeps rng_ above 2^23 between symbols, so that the divisions and shifts by a symbol's total
  // still leave a usable step.
  while (rng_ <= kCodeBot) {
    CarryOut(static_cast<int>(val_ >> kCodeShift));
    val_ = (val_ << kSymBits) & (kCodeTop - 1);
    rng_ <<= kSymBits;
    totalBits_ += kSymBits;
  }
}

void RangeEncoder::Encode(unsigned fl, unsigned fh, unsigned ft) {
  const std::uint32_t r = rng_ / ft;
  // Symbols are measured from the top of the range, so the division remainder falls to the one
  // starting at 0. With rng_ = 2^31 and ft = 3, r is 715827882 but symbol 0 gets 715827884.
  if (fl > 0) {
    val_ += rng_ - r * (ft - fl);
    rng_ = r * (fh - fl);
  } else {
    rng_ -= r * (ft - fh);
  }
  Normalize();
}

void RangeEncoder::EncodeBin(unsigned fl, unsigned fh, unsigned bits) {
  const std::uint32_t r = rng_ >> bits;
  if (fl > 0) {
    val_ += rng_ - r * ((1u << bits) - fl);
    rng_ = r * (fh - fl);
  } else {
    rng_ -= r * ((1u << bits) - fh);
  }
  Normalize();
}

void RangeEncoder::EncodeBitLogp(int value, unsigned logp) {
  const std::uint32_t s = rng_ >> logp;
  const std::uint32_t r = rng_ - s;
  if (value) val_ += r;
  rng_ = value ? s : r;
  Normalize();
}

void RangeEncoder::EncodeIcdf(int symbol, const std::uint8_t* icdf, unsigned ftb) {
  const std::uint32_t r = rng_ >> ftb;
  if (symbol > 0) {
    val_ += rng_ - r * icdf[symbol - 1];
    // Table entries must fall strictly from symbol to symbol, or the range becomes zero.
    rng_ = r * (icdf[symbol - 1] - icdf[symbol]);
  } else {
    rng_ -= r * icdf[symbol];
  }
  Normalize();
}

void RangeEncoder::EncodeUint(std::uint32_t value, std::uint32_t ft) {
  ft--;
  int ftb = CeltIlog(ft);
  // For ft = 1000 and value = 613, ft - 1 = 999 has ten bits, so two go raw: 153 is coded out of
  // 250, then the raw bits hold 1.
  if (ftb > kUintBits) {
    ftb -= kUintBits;
    const unsigned top = (ft >> ftb) + 1;
    const unsigned fl = value >> ftb;
    Encode(fl, fl + 1, top);
    EncodeRawBits(value & ((1u << ftb) - 1u), static_cast<unsigned>(ftb));
  } else {
    Encode(value, value + 1, ft + 1);
  }
}

void RangeEncoder::EncodeRawBits(std::uint32_t value, unsigned bits) {
  std::uint32_t window = endWindow_;
  int used = endBits_;
  // Flushing leaves at most 7 bits in the window, which is why 25 more still fit. `value` must
  // have no bits set above `bits`.
  if (used + static_cast<int>(bits) > kWindowBits) {
    do {
      error_ |= WriteByteAtEnd(window & kSymMax);
      window >>= kSymBits;
      used -= kSymBits;
    } while (used >= kSymBits);
  }
  window |= value << used;
  used += static_cast<int>(bits);
  endWindow_ = window;
  endBits_ = used;
  totalBits_ += static_cast<int>(bits);
}

int RangeEncoder::Tell() const { return totalBits_ - CeltIlog(rng_); }

// RFC 6716 section 4.1.6.2: three squarings of the normalised range give 3 fraction bits.
std::uint32_t RangeEncoder::TellFrac() const {
  const std::uint32_t nbits = static_cast<std::uint32_t>(totalBits_) << 3;
  int l = CeltIlog(rng_);
  // Scales the range to 16 bits, so each squaring yields one more bit of its logarithm. On a fresh
  // frame l ends at 256, and 264 - 256 = 8 is one whole bit.
  std::uint32_t r = rng_ >> (l - 16);
  for (int i = 3; i-- > 0;) {
    r = r * r >> 15;
    const int b = static_cast<int>(r >> 16);
    l = l << 1 | b;
    r >>= b;
  }
  return nbits - static_cast<std::uint32_t>(l);
}

void RangeEncoder::Done() {
  // The fewest bits that decode correctly whatever follows them.
  int l = kCodeBits - CeltIlog(rng_);
  std::uint32_t msk = (kCodeTop - 1) >> l;
  std::uint32_t end = (val_ + msk) & ~msk;
  // end | msk is the highest value that trailing bits could produce. If it leaves the interval,
  // one more bit halves the block, which then fits.
  if ((end | msk) >= val_ + rng_) {
    l++;
    msk >>= 1;
    end = (val_ + msk) & ~msk;
  }
  while (l > 0) {
    CarryOut(static_cast<int>(end >> kCodeShift));
    end = (end << kSymBits) & (kCodeTop - 1);
    l -= kSymBits;
  }
  // Pushes out the held byte and any 0xFF run behind it; the zero passed in is itself never
  // written.
  if (rem_ >= 0 || ext_ > 0) CarryOut(0);
  std::uint32_t window = endWindow_;
  int used = endBits_;
  while (used >= kSymBits) {
    error_ |= WriteByteAtEnd(window & kSymMax);
    window >>= kSymBits;
    used -= kSymBits;
  }
  if (error_) return;
  std::memset(buf_ + offs_, 0, storage_ - offs_ - endOffs_);
  if (used > 0) {
    if (endOffs_ >= storage_) {
      error_ = -1;
      return;
    }
    // l is now the number of low bits the range coder left unused in its last byte, which raw bits
    // may share.
    l = -l;
    // When the two ends met, extra bits must not overwrite range-coder data.
    if (offs_ + endOffs_ >= storage_ && l < used) {
      window &= (1u << l) - 1;
      error_ = -1;
    }
    // ORs into a byte that the memset has cleared or that the range coder partly filled, so the
    // clearing has to come first.
    buf_[storage_ - endOffs_ - 1] |= static_cast<std::uint8_t>(window);
  }
}

}  // namespace brindle
