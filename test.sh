#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test through CTest (the fuzzers of the clang build included, for a bounded time).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

jobs=$(nproc)
build=${BRINDLE_BUILD_DIR:-build}

cmake -S . -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DBRINDLE_FUZZ=ON -DBRINDLE_TESTS=OFF -DBRINDLE_SANITIZE=ON >/dev/null
cmake --build "$build/fuzz" --target brindle_fuzzers -j "$jobs"

cmake -S . -B "$build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLE_SANITIZE=ON -DBRINDLE_FUZZ_DIR="$PWD/$build/fuzz/fuzz" >/dev/null
cmake --build "$build/test" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build/test" --output-on-failure -j "$jobs" "$@"
