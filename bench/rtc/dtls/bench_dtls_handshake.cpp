// CPU time of our side of a DTLS-SRTP handshake (the CPU column: this thread only, the peer is
// an openssl s_client process), and of making a context with its certificate.
#include "rtc/dtls/dtls_transport.h"

#include <benchmark/benchmark.h>

#include "tests/rtc/openssl_dtls_client.h"

namespace {

void DtlsContextCreateWithCertificate(benchmark::State& state) {
  for (auto _ : state) {
    DtlsContext* context = DtlsContextCreate();
    if (context == nullptr) state.SkipWithError("create failed");
    DtlsContextFree(context);
  }
}

void DtlsServerHandshake(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    OpensslDtlsClient client;
    state.ResumeTiming();
    DtlsContext* context = DtlsContextCreate();
    if (context == nullptr || DtlsSetup(context, 1, client.fingerprint().c_str(), OpensslDtlsClient::Transmit,
                                        &client) != 0 || !client.Start()) {
      state.SkipWithError("set-up failed");
      DtlsContextFree(context);
      break;
    }
    int result = client.Pump(context, 10000, [](int r) { return r == 1 || r < 0; });
    if (result != 1) state.SkipWithError("handshake failed");
    DtlsContextFree(context);
    state.PauseTiming();
    client.Finish(0);
    state.ResumeTiming();
  }
}

BENCHMARK(DtlsContextCreateWithCertificate);
BENCHMARK(DtlsServerHandshake)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
