// The range encoder of RFC 6716 section 4.1, in the encoding direction (section 5.1): range-coded
// symbols grow from the front of the frame, raw bits from its end, and Done() joins them.
#pragma once

#include <cstdint>

namespace brindle {

class RangeEncoder {
 public:
  // Starts a frame of exactly `size` bytes in `buffer`.
  void Init(std::uint8_t* buffer, std::uint32_t size);

  // A symbol [fl, fh) of a distribution with total ft (ec_encode).
  void Encode(unsigned fl, unsigned fh, unsigned ft);
  // The same with a total of 2^bits (ec_encode_bin).
  void EncodeBin(unsigned fl, unsigned fh, unsigned bits);
  // One bit whose probability of being 1 is 1/2^logp.
  void EncodeBitLogp(int value, unsigned logp);
  // A symbol of an inverse cumulative table with a total of 2^ftb.
  void EncodeIcdf(int symbol, const std::uint8_t* icdf, unsigned ftb);
  // A uniform integer in [0, ft), ft > 1: the top 8 significant bits range coded, the rest raw.
  void EncodeUint(std::uint32_t value, std::uint32_t ft);
  // Raw bits, written from the end of the frame (1..25 bits at a time).
  void EncodeRawBits(std::uint32_t value, unsigned bits);

  // Bits used so far, rounded up (ec_tell), and in 1/8 bits (ec_tell_frac).
  int Tell() const;
  std::uint32_t TellFrac() const;

  // Flushes the range coder, clears the unused middle and merges the end bits.
  void Done();

  bool Error() const { return error_ != 0; }
  // The range after the last symbol; a decoder of the same frame ends with the same value.
  std::uint32_t Range() const { return rng_; }
  // Bytes written from the front so far.
  std::uint32_t RangeBytes() const { return offs_; }
  std::uint8_t* Buffer() const { return buf_; }

 private:
  int WriteByte(unsigned value);
  int WriteByteAtEnd(unsigned value);
  void CarryOut(int c);
  void Normalize();

  std::uint8_t* buf_ = nullptr;
  std::uint32_t storage_ = 0;
  std::uint32_t offs_ = 0;       // Bytes written at the front.
  std::uint32_t endOffs_ = 0;    // Bytes written at the end.
  std::uint32_t endWindow_ = 0;  // Raw bits not yet written.
  int endBits_ = 0;
  int totalBits_ = 0;            // Bits of the frame committed, plus the coder's own 33.
  std::uint32_t rng_ = 0;
  std::uint32_t val_ = 0;
  int rem_ = -1;                 // The byte held back for carry propagation, -1 when none.
  std::uint32_t ext_ = 0;        // Run of 0xFF bytes waiting behind it.
  int error_ = 0;
};

// Number of significant bits of x (0 for 0).
int CeltIlog(std::uint32_t x);

}  // namespace brindle
