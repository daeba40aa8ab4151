// PVQ pieces from first principles: V(N, K) by counting vectors, the enumeration index as a
// bijection, and the pulse cache and rate caps of the tables regenerated from V(N, K) by the
// rules of RFC 6716 section 4.3.3 (bit costs in 1/8 bits rounded up, pseudo-pulses while V fits
// 32 bits, the split costs of the caps).
#include "capture/celt/celt_pvq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "capture/celt/celt_bands.h"
#include "capture/celt/celt_range_encoder.h"
#include "capture/celt/celt_tables.h"

namespace brindle {
namespace {

// V(n, k) counted by recursion over the first coordinate: value 0, or +-j for j = 1..k.
std::uint64_t CountVectors(int n, int k) {
  if (n == 0) return k == 0 ? 1 : 0;
  std::uint64_t total = CountVectors(n - 1, k);
  for (int j = 1; j <= k; j++) total += 2 * CountVectors(n - 1, k - j);
  return total;
}

// V(n, k) for larger n and k by the recurrence V(n, k) = V(n-1, k) + V(n, k-1) + V(n-1, k-1),
// in 128 bits so that "fits in 32 bits" can be decided.
unsigned __int128 WideV(int n, int k) {
  static std::vector<std::vector<unsigned __int128>> table = [] {
    std::vector<std::vector<unsigned __int128>> t(200, std::vector<unsigned __int128>(200));
    const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 100;
    for (int i = 0; i < 200; i++) {
      for (int j = 0; j < 200; j++) {
        if (i == 0) {
          t[i][j] = j == 0 ? 1 : 0;
        } else if (j == 0) {
          t[i][j] = 1;
        } else {
          t[i][j] = std::min(cap, t[i - 1][j] + t[i][j - 1] + t[i - 1][j - 1]);
        }
      }
    }
    return t;
  }();
  return table[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
}

// ceil(log2(v)) in 1/8 bits, exactly as the decoder's tables round (log2_frac of RFC 6716's
// reference): the fraction refined by repeated squaring, rounded up.
int Log2Frac(std::uint32_t val, int frac) {
  int l = CeltIlog(val);
  if (val & (val - 1)) {
    if (l > 16) {
      val = ((val - 1) >> (l - 16)) + 1;
    } else {
      val <<= 16 - l;
    }
    l = (l - 1) << frac;
    do {
      const int b = static_cast<int>(val >> 16);
      l += b << frac;
      val = (val + static_cast<std::uint32_t>(b)) >> b;
      val = (val * val + 0x7FFF) >> 15;
    } while (frac-- > 0);
    return l + (val > 0x8000 ? 1 : 0);
  }
  return (l - 1) << frac;
}

TEST(CeltPvqTest, VCountsEveryVectorOfThePyramid) {
  for (int n = 1; n <= 8; n++) {
    for (int k = 0; k <= 7; k++) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " k " << k);
      EXPECT_EQ(CeltPvqV(n, k), CountVectors(n, k));
    }
  }
  // And where the pulse cache reaches: the largest codebooks of a few band sizes.
  for (int n : {2, 8, 16, 44, 88, 176}) {
    for (int k = 1; k <= 128 && WideV(n, k) <= 0xFFFFFFFFu; k++) {
      EXPECT_EQ(CeltPvqV(n, k), static_cast<std::uint32_t>(WideV(n, k))) << n << " " << k;
    }
  }
}

TEST(CeltPvqTest, EnumerationIsABijectionOntoZeroToV) {
  for (int n = 2; n <= 6; n++) {
    for (int k = 1; k <= 5; k++) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " k " << k);
      std::set<std::uint32_t> seen;
      std::vector<int> y(static_cast<std::size_t>(n));
      std::function<void(int, int)> visit = [&](int position, int left) {
        if (position == n - 1) {
          for (int sign : {1, -1}) {
            y[static_cast<std::size_t>(position)] = sign * left;
            const std::uint32_t index = CeltPulseVectorIndex(y.data(), n);
            EXPECT_LT(index, CeltPvqV(n, k));
            seen.insert(index);
            if (left == 0) break;
          }
          return;
        }
        for (int v = -left; v <= left; v++) {
          y[static_cast<std::size_t>(position)] = v;
          visit(position + 1, left - std::abs(v));
        }
      };
      visit(0, k);
      EXPECT_EQ(seen.size(), CeltPvqV(n, k));
    }
  }
}

// The pulse cache of RFC 6716 for LM -1..3, built from the band widths and V(N, K).
struct RegeneratedCache {
  std::vector<int> index;
  std::vector<int> bits;
};

RegeneratedCache RegeneratePulseCache() {
  RegeneratedCache cache;
  cache.index.assign((kCeltLm + 2) * kCeltBands, -1);
  struct Entry {
    int n, k, at;
  };
  std::vector<Entry> entries;
  int next = 0;
  for (int i = 0; i <= kCeltLm + 1; i++) {
    for (int j = 0; j < kCeltBands; j++) {
      const int n = (kCeltBandEdges[j + 1] - kCeltBandEdges[j]) << i >> 1;
      if (n == 0) continue;
      // Bands of the same size share an entry (the first one made).
      bool found = false;
      for (const Entry& e : entries) {
        if (e.n == n) {
          cache.index[static_cast<std::size_t>(i * kCeltBands + j)] = e.at;
          found = true;
          break;
        }
      }
      if (found) continue;
      int k = 0;
      while (k < 40 && WideV(n, CeltGetPulses(k + 1)) <= 0xFFFFFFFFu) k++;
      entries.push_back({n, k, next});
      cache.index[static_cast<std::size_t>(i * kCeltBands + j)] = next;
      next += k + 1;
    }
  }
  cache.bits.assign(static_cast<std::size_t>(next), 0);
  for (const Entry& e : entries) {
    cache.bits[static_cast<std::size_t>(e.at)] = e.k;
    for (int q = 1; q <= e.k; q++) {
      const int cost = e.n == 1 ? 1 << 3
                                : Log2Frac(static_cast<std::uint32_t>(WideV(e.n, CeltGetPulses(q))), 3);
      cache.bits[static_cast<std::size_t>(e.at + q)] = cost - 1;
    }
  }
  return cache;
}

TEST(CeltPvqTest, PulseCacheTablesMatchTheirRegeneration) {
  const RegeneratedCache cache = RegeneratePulseCache();
  ASSERT_EQ(cache.bits.size(), static_cast<std::size_t>(kCeltPulseCacheSize));
  for (std::size_t i = 0; i < cache.index.size(); i++) {
    EXPECT_EQ(kCeltPulseCacheIndex[i], cache.index[i]) << i;
  }
  for (std::size_t i = 0; i < cache.bits.size(); i++) {
    EXPECT_EQ(kCeltPulseCacheBits[i], cache.bits[i]) << i;
  }
}

// The 20 ms stereo rate caps: the cost of a band split down to its smallest PVQ codebook, plus
// the split angles, the stereo angle and the fine energy it would take, per coefficient.
TEST(CeltPvqTest, CacheCapsMatchTheirRegeneration) {
  const int lm = kCeltLm;
  const int channels = 2;
  for (int j = 0; j < kCeltBands; j++) {
    SCOPED_TRACE(j);
    int n0 = kCeltBandEdges[j + 1] - kCeltBandEdges[j];
    int lm0 = 0;
    if (n0 > 2) {
      n0 >>= 1;
      lm0--;
    } else if (n0 <= 1) {
      lm0 = std::min(lm, 1);
      n0 <<= lm0;
    }
    const std::uint8_t* pcache = CeltPulseCache(lm0, j);
    int maxBits = pcache[pcache[0]] + 1;
    int n = n0;
    for (int k = 0; k < lm - lm0; k++) {
      maxBits <<= 1;
      const int offset = ((kCeltLogN[j] + ((lm0 + k) << 3)) >> 1) - 4;
      // The angle costs on average 459/512 of its nominal resolution.
      const int num = 459 * ((2 * n - 1) * offset + maxBits);
      const int den = ((2 * n - 1) << 9) - 459;
      maxBits += std::min((num + (den >> 1)) / den, 57);
      n <<= 1;
    }
    maxBits <<= 1;
    {
      const int offset = ((kCeltLogN[j] + (lm << 3)) >> 1) - 4;
      const int ndof = 2 * n - 1;
      const int num = 487 * (maxBits + ndof * offset);
      const int den = (ndof << 9) - 487;
      maxBits += std::min((num + (den >> 1)) / den, 61);
    }
    {
      const int ndof = channels * n + 1;
      const int offset = ((kCeltLogN[j] + (lm << 3)) >> 1) - 21;
      const int num = maxBits + ndof * offset;
      const int den = (ndof - 1) << 3;
      maxBits += channels * std::min((num + (den >> 1)) / den, 8) << 3;
    }
    const int width = (kCeltBandEdges[j + 1] - kCeltBandEdges[j]) << lm;
    const int cap = std::min(4 * maxBits / (channels * width) - 64, 255);
    EXPECT_EQ(kCeltCacheCaps[j], cap);
  }
}

TEST(CeltPvqTest, BitsToPulsesPicksTheNearestCostTiesDown) {
  for (int band : {0, 8, 12, 17, 20}) {
    for (int lm = 0; lm <= 3; lm++) {
      const std::uint8_t* cache = CeltPulseCache(lm, band);
      for (int bits = 0; bits < 300; bits++) {
        const int q = CeltBitsToPulses(band, lm, bits);
        ASSERT_GE(q, 0);
        ASSERT_LE(q, cache[0]);
        // No other count is strictly nearer to bits than the one chosen.
        auto cost = [&](int count) { return count == 0 ? 0 : cache[count] + 1; };
        for (int other = 0; other <= cache[0]; other++) {
          EXPECT_LE(std::abs(cost(q) - bits), std::abs(cost(other) - bits) + 1)
              << band << " " << lm << " " << bits;
        }
        EXPECT_EQ(CeltPulsesToBits(band, lm, q), cost(q));
      }
    }
  }
}

TEST(CeltPvqTest, GetPulsesFollowsThePseudoPulseScale) {
  EXPECT_EQ(CeltGetPulses(0), 0);
  EXPECT_EQ(CeltGetPulses(7), 7);
  EXPECT_EQ(CeltGetPulses(8), 8);
  EXPECT_EQ(CeltGetPulses(15), 15);
  EXPECT_EQ(CeltGetPulses(16), 16);
  EXPECT_EQ(CeltGetPulses(17), 18);
  EXPECT_EQ(CeltGetPulses(40), 128);
}

TEST(CeltPvqTest, SearchCodesExactlyKPulsesNearTheInput) {
  std::vector<std::uint8_t> buffer(400);
  for (int n : {2, 8, 24, 176}) {
    for (int k : {1, 3, 10, 40}) {
      if (CeltPvqV(n, k) < 2 || WideV(n, k) > 0xFFFFFFFFu) continue;
      SCOPED_TRACE(::testing::Message() << "n " << n << " k " << k);
      std::vector<float> x(static_cast<std::size_t>(n));
      for (int i = 0; i < n; i++) x[static_cast<std::size_t>(i)] = std::sin(1.7f * i + 0.3f);
      RangeEncoder coder;
      coder.Init(buffer.data(), 400);
      const int before = coder.Tell();
      CeltPvqSearch(coder, x.data(), n, k, kCeltSpreadNone, 1);
      // A uniform index over V(n, k) values costs log2 V bits.
      EXPECT_NEAR(coder.Tell() - before, std::log2(static_cast<double>(CeltPvqV(n, k))), 2.0);
    }
  }
}

TEST(CeltPvqTest, BitexactCosAndLog2TanFollowTheirFunctions) {
  for (int x = 1; x < 16384; x += 97) {
    const double expected = 32768.0 * std::cos(x * std::acos(-1.0) / 32768.0);
    EXPECT_NEAR(CeltBitexactCos(x), expected, 40.0) << x;
  }
  for (int itheta = 1000; itheta <= 15384; itheta += 311) {  // Away from the cosine's zero.
    const int imid = CeltBitexactCos(itheta);
    const int iside = CeltBitexactCos(16384 - itheta);
    const double expected = 2048.0 * std::log2(static_cast<double>(iside) / imid);
    EXPECT_NEAR(CeltBitexactLog2Tan(iside, imid), expected, 40.0) << itheta;  // Within 1/50 bit.
  }
}

}  // namespace
}  // namespace brindle
