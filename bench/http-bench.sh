#!/usr/bin/env bash
# Keep-alive GET throughput of the host's HTTP server beside nginx, measured by wrk. Installs wrk
# and nginx (bench/http-bench.list) when missing; CI never needs them. Arguments go to the
# benchmark program (Google Benchmark flags).
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for pkg in $(sed -e 's/#.*//' bench/http-bench.list); do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
scripts/install-deps
build=${BRINDLE_BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
cmake --build "$build" --target bench_http_server -j "$(nproc)"
"$build/bench/bench_http_server" "$@"
