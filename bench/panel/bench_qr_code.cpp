// EncodeQr beside libqrencode's QRcode_encodeData at the same version and level, for the sizes
// the panel meets: a tailnet share link, a Direct Network link with its passcode, and the largest
// symbol.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdint>
#include <vector>

#include "panel/qr/qr_code.h"

namespace {

std::vector<std::uint8_t> Link(std::size_t length) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>("https://host.tail0.ts.net:7443/?"[i % 32]);
  return data;
}

void BM_EncodeQr(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Link(static_cast<std::size_t>(state.range(0)));
  brindle::QrSymbol symbol;
  for (auto _ : state) {
    brindle::EncodeQr(data.data(), data.size(), &symbol);
    benchmark::DoNotOptimize(symbol);
  }
}

void BM_Libqrencode(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Link(static_cast<std::size_t>(state.range(0)));
  brindle::QrSymbol symbol;
  brindle::EncodeQr(data.data(), data.size(), &symbol);
  // The same version and level as ours: read from our symbol's side and format bits.
  const int version = (symbol.size - 17) / 4;
  int bits = 0;
  for (int i = 0; i <= 5; ++i) bits |= brindle::QrSymbolModule(&symbol, 8, i) << i;
  bits |= brindle::QrSymbolModule(&symbol, 8, 7) << 6;
  bits |= brindle::QrSymbolModule(&symbol, 8, 8) << 7;
  bits |= brindle::QrSymbolModule(&symbol, 7, 8) << 8;
  for (int i = 9; i < 15; ++i) bits |= brindle::QrSymbolModule(&symbol, 14 - i, 8) << i;
  constexpr QRecLevel kLevels[4] = {QR_ECLEVEL_M, QR_ECLEVEL_L, QR_ECLEVEL_H, QR_ECLEVEL_Q};
  const QRecLevel level = kLevels[((bits ^ 0x5412) >> 13) & 3];
  for (auto _ : state) {
    QRcode* code = QRcode_encodeData(static_cast<int>(data.size()), data.data(), version, level);
    benchmark::DoNotOptimize(code);
    QRcode_free(code);
  }
}

BENCHMARK(BM_EncodeQr)->Arg(34)->Arg(68)->Arg(271);
BENCHMARK(BM_Libqrencode)->Arg(34)->Arg(68)->Arg(271);

}  // namespace

BENCHMARK_MAIN();
