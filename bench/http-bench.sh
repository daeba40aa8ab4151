#!/usr/bin/env bash
# The host's HTTP side under load, measured by wrk: its throughput beside nginx, the status with
# the peer check, and memory under large login bodies. Installs wrk and nginx
# (bench/http-bench.list) when missing; CI never needs them. Each program runs in a network
# namespace of its own on the server cores (BRINDLE_BENCH_SERVER_CPUS, default 0-3; wrk takes
# BRINDLE_BENCH_CLIENT_CPUS, default 4-7); BRINDLE_BENCH_SECONDS and BRINDLE_BENCH_ROUNDS make the
# runs longer and more numerous on a busy machine, and every round is printed. Arguments go to
# the benchmark programs (Google Benchmark flags).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/install-listed-packages.sh bench/http-bench.list
scripts/install-deps
build=${BRINDLE_BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
programs=(bench_http_server bench_host_status bench_login_memory bench_http_download)
cmake --build "$build" --target "${programs[@]}" -j "$(nproc)"
export BRINDLE_BENCH_SERVER_CPUS=${BRINDLE_BENCH_SERVER_CPUS:-0-3}
export BRINDLE_BENCH_CLIENT_CPUS=${BRINDLE_BENCH_CLIENT_CPUS:-4-7}
for program in "${programs[@]}"; do
  echo "== $program"
  taskset -c "$BRINDLE_BENCH_SERVER_CPUS" unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' \
    "$build/bench/$program" "$@"
done
