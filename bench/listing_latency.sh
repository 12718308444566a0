#!/usr/bin/env bash
# The listing at a 50 ms round trip against Dovecot (behind bench/tools/lw_latency_proxy) and
# the demo server, beside a raw pipelined client (see bench/listing_latency.py).
#   bench/listing_latency.sh [BUILD_DIR] [options of listing_latency.py]
#   bench/listing_latency.sh build-bench-gui --window    (also the main window's listing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-gui}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLETTERWELL_BUILD_GUI=ON -DLETTERWELL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target letterwell-cli letterwell-demo-server lw_bench_dovecot lw_latency_proxy \
  lw_raw_pipelined lw_bench_window >/dev/null
exec python3 bench/listing_latency.py "$build" "${@:2}"
