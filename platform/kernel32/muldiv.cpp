#include <cstdint>
#include <limits>

#include "platform/kernel32/winbase_muldiv.h"

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
  std::int64_t denominator = nDenominator;
  if (denominator < 0) {
    denominator = -denominator;
    product = -product;
  }
  const std::int64_t half = denominator / 2;
  const std::int64_t result = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}
