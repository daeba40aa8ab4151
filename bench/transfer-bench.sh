#!/usr/bin/env bash
# A 1 GiB upload and download through the host's file routes beside nginx (WebDAV PUT, sendfile)
# and dd. Installs nginx (bench/http-bench.list) when missing; CI never needs it. The program runs
# in a network namespace of its own. Arguments go to the benchmark program (Google Benchmark
# flags).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/install-listed-packages.sh bench/http-bench.list
scripts/install-deps
build=${BRINDLE_BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
cmake --build "$build" --target bench_transfer -j "$(nproc)"
unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/bench_transfer" "$@"
