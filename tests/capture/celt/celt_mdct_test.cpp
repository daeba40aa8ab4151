// The CELT transform against direct O(N^2) definitions: the FFT against the DFT, the MDCT
// against X(k) = 4/N sum w(n) x(n) cos(2 pi / N (n + 1/2 + N/4)(k + 1/2)) over the low-overlap
// window (zeros, 120-sample rise, ones, 120-sample fall, zeros).
#include "capture/celt/celt_mdct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace brindle {
namespace {

// The random input is seeded with the transform length, so a failure repeats exactly; the
// reference sum runs in double so that its own rounding stays far below the tolerance.
TEST(CeltMdctTest, FftMatchesTheDirectDft) {
  CeltTransformTables tables;
  CeltInitTransformTables(&tables);
  for (int n : {480, 60}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::complex<float>> in(static_cast<std::size_t>(n));
    for (auto& v : in) v = {u(rng), u(rng)};
    std::vector<std::complex<float>> out(in.size());
    std::vector<std::complex<float>> work(in.size());
    CeltFft(tables, n, in.data(), out.data(), work.data());
    double errorEnergy = 0.0;
    double energy = 0.0;
    for (int k = 0; k < n; k++) {
      std::complex<double> sum = 0.0;
      for (int j = 0; j < n; j++) {
        const double angle = -2.0 * std::numbers::pi * j * k / n;
        sum += std::complex<double>(in[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
      }
      // CeltFft is expected to scale by 1/n, so the plain DFT sum is divided before the two are
      // compared.
      sum /= n;
      errorEnergy += std::norm(sum - std::complex<double>(out[k]));
      energy += std::norm(sum);
    }
    // The error is taken relative to the whole spectrum, so a bin that happens to be near zero
    // cannot fail on its own.
    EXPECT_LT(std::sqrt(errorEnergy / energy), 1e-5);
  }
}

TEST(CeltMdctTest, ForwardMdctMatchesTheDirectTransform) {
  CeltTransformTables tables;
  CeltInitTransformTables(&tables);
  for (int shift : {0, 3}) {
    SCOPED_TRACE(shift);
    const int n = 1920 >> shift;
    const int overlap = 120;
    // The window's zeros are left out of the input: n = 1920 takes 960 + 120 = 1080 samples, n =
    // 240 takes 240.
    const int inputLength = n / 2 + overlap;
    std::mt19937 rng(static_cast<unsigned>(shift + 1));
    std::uniform_real_distribution<float> u(-30000.0f, 30000.0f);
    std::vector<float> input(static_cast<std::size_t>(inputLength));
    for (float& v : input) v = u(rng);
    // Coefficients at stride 2 show that the stride is honoured.
    std::vector<float> out(static_cast<std::size_t>(n), 12345.0f);
    CeltForwardMdct(tables, input.data(), out.data(), shift, 2);

    // Place of input[0] in the full n-sample frame, needed for the cosine's phase: 480 - 60 = 420
    // for n = 1920, 0 for n = 240.
    const int zeros = n / 4 - overlap / 2;
    double errorEnergy = 0.0;
    double energy = 0.0;
    for (int k = 0; k < n / 2; k++) {
      double sum = 0.0;
      for (int i = 0; i < inputLength; i++) {
        double w = 1.0;
        if (i < overlap) w = tables.window[i];
        // The fall is the rise read backwards, ending on window[0]. At n = 240 the slopes meet at
        // i = 120 with no ones between.
        if (i >= inputLength - overlap) w = tables.window[inputLength - 1 - i];
        const double t = zeros + i;
        sum += w * input[static_cast<std::size_t>(i)] *
               std::cos(2.0 * std::numbers::pi / n * (t + 0.5 + n / 4.0) * (k + 0.5));
      }
      sum *= 4.0 / n;
      errorEnergy += std::pow(sum - out[static_cast<std::size_t>(2 * k)], 2);
      energy += sum * sum;
      // The odd slots must keep their fill value; exact comparison works because an untouched
      // float has no rounding.
      EXPECT_EQ(out[static_cast<std::size_t>(2 * k + 1)], 12345.0f);
    }
    // The rotations take cos(pi / 4N) as 1: a gain of 1 + (pi / 4N)^2, 1.1e-5 at N = 240.
    EXPECT_LT(std::sqrt(errorEnergy / energy), 2e-5);
  }
}

TEST(CeltMdctTest, WindowIsPowerComplementary) {
  CeltTransformTables tables;
  CeltInitTransformTables(&tables);
  for (int i = 0; i < 120; i++) {
    // Overlapping frames weight a sample by these two squares, which must sum to 1 for overlap-add
    // to have unit gain.
    EXPECT_NEAR(tables.window[i] * tables.window[i] + tables.window[119 - i] * tables.window[119 - i],
                1.0f, 1e-6f);
  }
  EXPECT_FLOAT_EQ(tables.trig[0], 1.0f);
  // The ideal value is zero, so the tolerance has to be absolute.
  EXPECT_NEAR(tables.trig[480], 0.0f, 1e-7f);
}

}  // namespace
}  // namespace brindle
