#!/usr/bin/env bash
# `Brindle.exe url` against a running host beside `curl -s` of /api/status (one process and one
# loopback request each) and `brindle.com url` (one process start more), timed by hyperfine.
# Installs hyperfine (bench/cli-bench.list) when missing; CI never needs it. The host runs in a
# network namespace of its own, on a machine model of its own, and is ended by its process id.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/install-listed-packages.sh bench/cli-bench.list
scripts/install-deps
build=${BRINDLE_BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
cmake --build "$build" --target brindle_program brindle_console_launcher -j "$(nproc)"
bin=$(cd "$build/bin" && pwd)
machine=$(mktemp -d)
trap 'rm -rf "$machine"' EXIT
unshare -n sh -c '
  set -e
  ip link set lo up
  export BRINDLE_MACHINE_ROOT="$1"
  "$2/Brindle.exe" --host >/dev/null 2>&1 &
  host=$!
  for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:17581/api/status && break; sleep 0.1; done
  hyperfine -N -i --warmup 10 --runs 200 \
    -n "curl -s /api/status" "curl -s http://127.0.0.1:17581/api/status" \
    -n "Brindle.exe url" "$2/Brindle.exe url" \
    -n "brindle.com url" "$2/brindle.com url" || true
  kill "$host"
  wait "$host" || true
' sh "$machine" "$bin"
