#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of CI). Arguments go to every benchmark program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
scripts/fetch-libsrtp2-openssl  # the SRTP benchmark's peer

build=${BRINDLE_BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
