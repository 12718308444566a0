#!/usr/bin/env bash
# The main window's listing beside letterwell-cli's, its memory, and how long it
# goes without taking input (see bench/window_bench.py).
#   bench/window_bench.sh [BUILD_DIR] [options of window_bench.py]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-gui}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLETTERWELL_BUILD_GUI=ON -DLETTERWELL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target letterwell-cli lw_bench_dovecot lw_bench_window >/dev/null
exec python3 bench/window_bench.py "$build" "${@:2}"
