#include "capture/celt/celt_mdct.h"

#include <cmath>
#include <numbers>

namespace brindle {
namespace {

using Complex = std::complex<float>;

// One Stockham stage of radix p over a sub-transform of length n at stride s (n s = full size):
// y[q + s (p k + r)] = sum_j x[q + s (k + j m)] W_p^(j r) W_n^(k r), m = n / p.
template <int P>
void StockhamStage(const Complex* twiddles, int twiddleStep, int n, int s, const Complex* x,
                   Complex* y) {
  const int m = n / P;
  // W_p^(j r) from the shared table: W_480^(480 / p).
  Complex wp[P];
  for (int j = 0; j < P; j++) wp[j] = twiddles[(j * (kCeltFftSize / P)) % kCeltFftSize];
  for (int k = 0; k < m; k++) {
    Complex wk[P];
    for (int r = 0; r < P; r++) wk[r] = twiddles[(k * r * s * twiddleStep) % kCeltFftSize];
    for (int q = 0; q < s; q++) {
      Complex a[P];
      for (int j = 0; j < P; j++) a[j] = x[q + s * (k + j * m)];
      for (int r = 0; r < P; r++) {
        Complex sum = a[0];
        for (int j = 1; j < P; j++) sum += a[j] * wp[(j * r) % P];
        y[q + s * (P * k + r)] = sum * wk[r];
      }
    }
  }
}

// Radix 2 without the generic inner loops: the bulk of both transforms.
void StockhamStage2(const Complex* twiddles, int twiddleStep, int n, int s, const Complex* x,
                    Complex* y) {
  const int m = n / 2;
  for (int k = 0; k < m; k++) {
    const Complex w = twiddles[k * s * twiddleStep];
    const Complex* x0 = x + s * k;
    const Complex* x1 = x + s * (k + m);
    Complex* y0 = y + s * (2 * k);
    Complex* y1 = y + s * (2 * k + 1);
    for (int q = 0; q < s; q++) {
      const Complex a = x0[q];
      const Complex b = x1[q];
      y0[q] = a + b;
      y1[q] = (a - b) * w;
    }
  }
}

}  // namespace

void CeltInitTransformTables(CeltTransformTables* tables) {
  const double pi = std::numbers::pi;
  for (int i = 0; i < kCeltOverlap; i++) {
    const double s = std::sin((i + 0.5) * pi / (2.0 * kCeltOverlap));
    tables->window[i] = static_cast<float>(std::sin(0.5 * pi * s * s));
  }
  for (int j = 0; j <= kCeltMdctSize / 4; j++) {
    tables->trig[j] = static_cast<float>(std::cos(2.0 * pi * j / kCeltMdctSize));
  }
  for (int j = 0; j < kCeltFftSize; j++) {
    const double angle = -2.0 * pi * j / kCeltFftSize;
    tables->fftTwiddles[j] = Complex(static_cast<float>(std::cos(angle)),
                                     static_cast<float>(std::sin(angle)));
  }
}

void CeltFft(const CeltTransformTables& tables, int n, const Complex* in, Complex* out,
             Complex* work) {
  const int twiddleStep = kCeltFftSize / n;
  // 480 = 5 x 3 x 2^5 and 60 = 5 x 3 x 2^2; the stages ping-pong between out and work so that
  // the last one lands in out.
  int twos = 0;
  for (int rest = n / 15; rest > 1; rest >>= 1) twos++;
  const int stages = 2 + twos;
  Complex* buffers[2] = {stages % 2 == 1 ? out : work, stages % 2 == 1 ? work : out};
  int length = n;
  int stride = 1;
  StockhamStage<5>(tables.fftTwiddles, twiddleStep, length, stride, in, buffers[0]);
  length /= 5;
  stride *= 5;
  StockhamStage<3>(tables.fftTwiddles, twiddleStep, length, stride, buffers[0], buffers[1]);
  length /= 3;
  stride *= 3;
  int current = 1;
  for (int i = 0; i < twos; i++) {
    StockhamStage2(tables.fftTwiddles, twiddleStep, length, stride, buffers[current],
                   buffers[current ^ 1]);
    current ^= 1;
    length /= 2;
    stride *= 2;
  }
  const float scale = 1.0f / static_cast<float>(n);
  for (int i = 0; i < n; i++) out[i] *= scale;
}

void CeltForwardMdct(const CeltTransformTables& tables, const float* in, float* out, int shift,
                     int stride) {
  const int n = kCeltMdctSize >> shift;
  const int n2 = n >> 1;
  const int n4 = n >> 2;
  const float* trig = tables.trig;
  const float* window = tables.window;
  // sin(x) ~= x for the eighth-bin offset of the rotations.
  const float sine = static_cast<float>(2.0 * std::numbers::pi * 0.125 / n);

  Complex folded[kCeltFftSize];
  // Window, shuffle and fold the input blocks [a, b, c, d] into N/4 complex values.
  {
    const float* xp1 = in + (kCeltOverlap >> 1);
    const float* xp2 = in + n2 - 1 + (kCeltOverlap >> 1);
    const float* wp1 = window + (kCeltOverlap >> 1);
    const float* wp2 = window + (kCeltOverlap >> 1) - 1;
    int i = 0;
    for (; i < (kCeltOverlap >> 2); i++) {
      folded[i] = Complex(*wp2 * xp1[n2] + *wp1 * *xp2, *wp1 * *xp1 - *wp2 * xp2[-n2]);
      xp1 += 2;
      xp2 -= 2;
      wp1 += 2;
      wp2 -= 2;
    }
    wp1 = window;
    wp2 = window + kCeltOverlap - 1;
    for (; i < n4 - (kCeltOverlap >> 2); i++) {
      folded[i] = Complex(*xp2, *xp1);
      xp1 += 2;
      xp2 -= 2;
    }
    for (; i < n4; i++) {
      folded[i] = Complex(-*wp1 * xp1[-n2] + *wp2 * *xp2, *wp2 * *xp1 + *wp1 * xp2[n2]);
      xp1 += 2;
      xp2 -= 2;
      wp1 += 2;
      wp2 -= 2;
    }
  }
  // Pre-rotation.
  for (int i = 0; i < n4; i++) {
    const float re = folded[i].real();
    const float im = folded[i].imag();
    const float t0 = trig[i << shift];
    const float t1 = trig[(n4 - i) << shift];
    const float yr = -re * t0 - im * t1;
    const float yi = -im * t0 + re * t1;
    folded[i] = Complex(yr + yi * sine, yi - yr * sine);
  }
  Complex spectrum[kCeltFftSize];
  Complex work[kCeltFftSize];
  CeltFft(tables, n4, folded, spectrum, work);
  // Post-rotation, writing from both ends of the output.
  float* yp1 = out;
  float* yp2 = out + stride * (n2 - 1);
  for (int i = 0; i < n4; i++) {
    const float t0 = trig[i << shift];
    const float t1 = trig[(n4 - i) << shift];
    const float yr = spectrum[i].imag() * t1 + spectrum[i].real() * t0;
    const float yi = spectrum[i].real() * t1 - spectrum[i].imag() * t0;
    *yp1 = yr - yi * sine;
    *yp2 = yi + yr * sine;
    yp1 += 2 * stride;
    yp2 -= 2 * stride;
  }
}

}  // namespace brindle
