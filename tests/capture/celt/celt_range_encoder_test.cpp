// The range encoder against a small RFC 6716 section 4.1 decoder written here: every symbol
// kind must decode back, with the same tell values on both sides and the same final range.
#include "capture/celt/celt_range_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace brindle {
namespace {

// RFC 6716 section 4.1 decoder (ec_dec): range-coded symbols from the front, raw bits from the
// end.
class SmallRangeDecoder {
 public:
  // Starts at 33 - 24 = 9 bits with a range of 2^7. Normalize then shifts in three bytes, giving
  // totalBits_ = 33 and a range of 2^31, so Tell() begins at 33 - 32 = 1 as in the encoder. The
  // first byte must be read before Normalize, which takes its leftover low bit from rem_.
  SmallRangeDecoder(const std::uint8_t* buf, std::uint32_t size) : buf_(buf), storage_(size) {
    // EC_CODE_EXTRA = 7 bits of the first byte start the state.
    totalBits_ = 33 - ((32 - 7) / 8) * 8;
    rng_ = 1u << 7;
    rem_ = ReadByte();
    val_ = rng_ - 1 - (static_cast<std::uint32_t>(rem_) >> 1);
    Normalize();
  }

  // Returns a cumulative frequency inside the coded symbol's interval without consuming it; Update
  // must follow with that interval, since it reuses ext_. val_ measures down from the top of the
  // range, hence the subtraction from ft. The min sends the remainder of rng_ / ft to frequency 0.
  unsigned Decode(unsigned ft) {
    ext_ = rng_ / ft;
    const unsigned s = val_ / ext_;
    return ft - std::min(s + 1, ft);
  }
  unsigned DecodeBin(unsigned bits) {
    ext_ = rng_ >> bits;
    const unsigned s = val_ / ext_;
    return (1u << bits) - std::min(s + 1, 1u << bits);
  }
  void Update(unsigned fl, unsigned fh, unsigned ft) {
    const std::uint32_t s = ext_ * (ft - fh);
    val_ -= s;
    // The interval starting at 0 also takes the division remainder, matching the clamp in Decode;
    // other intervals get an exact multiple of ext_.
    rng_ = fl > 0 ? ext_ * (fh - fl) : rng_ - s;
    Normalize();
  }
  int DecodeBitLogp(unsigned logp) {
    const std::uint32_t s = rng_ >> logp;
    // A one has probability 2^-logp and occupies the low end of val_.
    const int bit = val_ < s;
    if (!bit) val_ -= s;
    rng_ = bit ? s : rng_ - s;
    Normalize();
    return bit;
  }
  int DecodeIcdf(const std::uint8_t* icdf, unsigned ftb) {
    std::uint32_t s = rng_;
    const std::uint32_t d = val_;
    const std::uint32_t r = s >> ftb;
    int symbol = -1;
    std::uint32_t t;
    // The table falls to a final 0, which makes s zero and ends the loop, as an unsigned d is
    // never below 0. With kIcdf and ftb = 8, symbol 0 has probability (256 - 200) / 256.
    do {
      t = s;
      s = r * icdf[++symbol];
    } while (d < s);
    val_ = d - s;
    rng_ = t - s;
    Normalize();
    return symbol;
  }
  std::uint32_t DecodeUint(std::uint32_t ft) {
    ft--;
    int ftb = CeltIlog(ft);
    // Only the top 8 bits of a large value are range coded; the rest are raw. For ft = 1000, ft -
    // 1 = 999 has 10 bits, so top is 250 and 2 bits are raw: 997 is 249 followed by 1.
    if (ftb > 8) {
      ftb -= 8;
      const unsigned top = (ft >> ftb) + 1;
      const unsigned s = Decode(top);
      Update(s, s + 1, top);
      return (static_cast<std::uint32_t>(s) << ftb) | DecodeRawBits(static_cast<unsigned>(ftb));
    }
    const unsigned s = Decode(ft + 1);
    Update(s, s + 1, ft + 1);
    return s;
  }
  std::uint32_t DecodeRawBits(unsigned bits) {
    // Bytes come from the end of the buffer backwards, low bits first, and read as 0 once
    // exhausted. With bits at most 25, endBits_ is at most 24 here, so the new byte still fits the
    // 32-bit window.
    while (endBits_ < static_cast<int>(bits)) {
      std::uint32_t byte = endOffs_ < storage_ ? buf_[storage_ - ++endOffs_] : 0;
      window_ |= byte << endBits_;
      endBits_ += 8;
    }
    const std::uint32_t value = window_ & ((1u << bits) - 1u);
    window_ >>= bits;
    endBits_ -= static_cast<int>(bits);
    totalBits_ += static_cast<int>(bits);
    return value;
  }
  int Tell() const { return totalBits_ - CeltIlog(rng_); }
  std::uint32_t Range() const { return rng_; }

 private:
  int ReadByte() { return offs_ < storage_ ? buf_[offs_++] : 0; }
  void Normalize() {
    // Keeps the range above 2^23 so that later divisions retain precision.
    while (rng_ <= (1u << 23)) {
      totalBits_ += 8;
      rng_ <<= 8;
      const int sym = rem_;
      rem_ = ReadByte();
      // The first byte gave only 7 bits to the state, so each new 8-bit group straddles two bytes:
      // the low bit of the old one and the top 7 of the new. It is inverted because val_ counts
      // down from the top.
      const int combined = (sym << 8 | rem_) >> 1;
      val_ = ((val_ << 8) + (255 & ~static_cast<std::uint32_t>(combined))) & ((1u << 31) - 1);
    }
  }

  const std::uint8_t* buf_;
  std::uint32_t storage_;
  std::uint32_t offs_ = 0;
  std::uint32_t endOffs_ = 0;
  std::uint32_t window_ = 0;
  int endBits_ = 0;
  int totalBits_ = 0;
  std::uint32_t rng_ = 0;
  std::uint32_t val_ = 0;
  std::uint32_t ext_ = 0;
  // Last byte read; its low bit has not yet entered val_.
  int rem_ = 0;
};

enum class Kind { kFreq, kBin, kBit, kIcdf, kUint, kRaw };
struct Symbol {
  Kind kind;
  std::uint32_t value;
  std::uint32_t a;  // ft, bits, logp or table size.
  std::uint32_t fl, fh;
};

const std::uint8_t kIcdf[] = {200, 150, 90, 40, 10, 0};

TEST(CeltRangeEncoderTest, EverySymbolKindDecodesBackWithTheSameTellAndRange) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<Symbol> symbols;
    for (int i = 0; i < 200; i++) {
      Symbol s{};
      s.kind = static_cast<Kind>(rng() % 6);
      switch (s.kind) {
        case Kind::kFreq: {
          s.a = 2 + rng() % 3000;
          s.fl = rng() % s.a;
          // fh lies in fl + 1 to a, so the interval is never empty.
          s.fh = s.fl + 1 + rng() % (s.a - s.fl);
          break;
        }
        case Kind::kBin: {
          s.a = 1 + rng() % 15;
          s.fl = rng() % (1u << s.a);
          s.fh = s.fl + 1 + rng() % ((1u << s.a) - s.fl);
          break;
        }
        case Kind::kBit:
          s.a = 1 + rng() % 15;
          s.value = rng() % 2;
          break;
        case Kind::kIcdf:
          s.value = rng() % 6;
          break;
        case Kind::kUint:
          // Odd seeds give mostly large totals that split into range-coded and raw parts; even
          // seeds stay at 301 or below, on both sides of the 256 limit for a single symbol.
          s.a = 2 + rng() % (seed % 2 ? 100000000u : 300u);
          s.value = rng() % s.a;
          break;
        case Kind::kRaw:
          s.a = 1 + rng() % 25;
          s.value = rng() & ((1u << s.a) - 1u);
          break;
      }
      symbols.push_back(s);
    }
    // No symbol needs much more than 27 bits, so 200 of them stay well within these 8000 bits.
    std::vector<std::uint8_t> buffer(1000);
    RangeEncoder encoder;
    encoder.Init(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    std::vector<int> tells;
    for (const Symbol& s : symbols) {
      switch (s.kind) {
        case Kind::kFreq: encoder.Encode(s.fl, s.fh, s.a); break;
        case Kind::kBin: encoder.EncodeBin(s.fl, s.fh, s.a); break;
        case Kind::kBit: encoder.EncodeBitLogp(static_cast<int>(s.value), s.a); break;
        case Kind::kIcdf: encoder.EncodeIcdf(static_cast<int>(s.value), kIcdf, 8); break;
        case Kind::kUint: encoder.EncodeUint(s.value, s.a); break;
        case Kind::kRaw: encoder.EncodeRawBits(s.value, s.a); break;
      }
      tells.push_back(encoder.Tell());
    }
    encoder.Done();
    ASSERT_FALSE(encoder.Error());

    SmallRangeDecoder decoder(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (std::size_t i = 0; i < symbols.size(); i++) {
      const Symbol& s = symbols[i];
      SCOPED_TRACE(i);
      switch (s.kind) {
        case Kind::kFreq: {
          // Any frequency within [fl, fh) is a correct decode, so the test checks membership and
          // then passes Update the encoder's own interval.
          const unsigned f = decoder.Decode(s.a);
          EXPECT_TRUE(f >= s.fl && f < s.fh);
          decoder.Update(s.fl, s.fh, s.a);
          break;
        }
        case Kind::kBin: {
          const unsigned f = decoder.DecodeBin(s.a);
          EXPECT_TRUE(f >= s.fl && f < s.fh);
          decoder.Update(s.fl, s.fh, 1u << s.a);
          break;
        }
        case Kind::kBit: EXPECT_EQ(decoder.DecodeBitLogp(s.a), static_cast<int>(s.value)); break;
        case Kind::kIcdf: EXPECT_EQ(decoder.DecodeIcdf(kIcdf, 8), static_cast<int>(s.value)); break;
        case Kind::kUint: EXPECT_EQ(decoder.DecodeUint(s.a), s.value); break;
        case Kind::kRaw: EXPECT_EQ(decoder.DecodeRawBits(s.a), s.value); break;
      }
      EXPECT_EQ(decoder.Tell(), tells[i]);
    }
    EXPECT_EQ(decoder.Range(), encoder.Range());
  }
}

TEST(CeltRangeEncoderTest, TellFracIsWithinOneBitOfTellAndNeverAbove) {
  std::vector<std::uint8_t> buffer(100);
  RangeEncoder encoder;
  encoder.Init(buffer.data(), 100);
  EXPECT_EQ(encoder.Tell(), 1);
  EXPECT_EQ(encoder.TellFrac(), 8u);
  std::mt19937 rng(3);
  for (int i = 0; i < 300; i++) {
    encoder.EncodeBitLogp(static_cast<int>(rng() % 2), 1 + rng() % 6);
    const std::uint32_t frac = encoder.TellFrac();
    // Together the two bounds say that Tell() is TellFrac(), in 1/8 bits, rounded up to whole
    // bits.
    EXPECT_LE(frac, static_cast<std::uint32_t>(encoder.Tell()) * 8);
    EXPECT_GT(frac + 8, static_cast<std::uint32_t>(encoder.Tell()) * 8);
  }
}

TEST(CeltRangeEncoderTest, OverflowingTheFrameSetsTheErrorFlag) {
  std::vector<std::uint8_t> buffer(4);
  RangeEncoder encoder;
  encoder.Init(buffer.data(), 4);
  // Each value costs 16 bits, so 100 of them far exceed the 32 available.
  for (int i = 0; i < 100; i++) encoder.EncodeUint(12345, 65536);
  encoder.Done();
  EXPECT_TRUE(encoder.Error());
}

TEST(CeltRangeEncoderTest, UnusedMiddleIsZeroed) {
  // The nonzero fill means that zeros in the middle can only come from the encoder clearing it.
  std::vector<std::uint8_t> buffer(64, 0xAB);
  RangeEncoder encoder;
  encoder.Init(buffer.data(), 64);
  encoder.EncodeBitLogp(1, 15);
  encoder.EncodeRawBits(5, 3);
  encoder.Done();
  ASSERT_FALSE(encoder.Error());
  for (int i = 8; i < 60; i++) EXPECT_EQ(buffer[i], 0) << i;
  // The first raw bits land in the low bits of the last byte.
  EXPECT_EQ(buffer[63] & 7, 5);
}

}  // namespace
}  // namespace brindle
