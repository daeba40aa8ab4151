#!/usr/bin/env bash
# Sets up the machine, builds the program and runs the host in the foreground on 127.0.0.1:17581.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=${BRINDLE_BUILD_DIR:-build}/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target brindle_program brindle_web
echo "Brindle host listening on http://127.0.0.1:17581 (Ctrl+C stops it)"
exec "$build/bin/Brindle.exe" --host
