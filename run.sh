#!/usr/bin/env bash
# Sets up the machine, builds the program and starts the host on this X display with Direct
# Network on, then prints how a browser on another device of the network connects. Run again
# while the host runs, it prints the same report.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ]; then
  echo "Error: no X display to share: DISPLAY is not set. Run ./run.sh from a terminal of the desktop session." >&2
  exit 1
fi

scripts/install-deps

if ! why=$(xdpyinfo 2>&1 >/dev/null); then
  echo "Error: cannot open the X display \"$DISPLAY\" (${why:-xdpyinfo failed}). Run ./run.sh from a terminal of the desktop session." >&2
  exit 1
fi

# A new build tree is a release build without the tests; an existing one keeps its own settings.
build=${BRINDLE_BUILD_DIR:-build}/release
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target brindle_program brindle_console_launcher brindle_web >/dev/null
brindle=$(cd "$build/bin" && pwd)/brindle.com

# The host runs in the background; start returns once it answers (or reports why it cannot).
"$brindle" start >/dev/null
direct=$("$brindle" direct on)

echo
"$brindle" status
echo
echo "Share links (each carries this PC's passcode: give it only to people who may control this PC):"
grep '^  - ' <<<"$direct" || echo "  (none: this machine has no address another device can reach)"
echo
echo "Open a link in a browser on another device of this network to see and control this desktop."
echo "Stop the host:           $brindle stop"
echo "Turn Direct Network off: $brindle direct off"
