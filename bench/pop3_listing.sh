#!/usr/bin/env bash
# Listing speed: letterwell-cli list against Python's poplib doing the same
# wire sequence (STAT, LIST, then TOP n 0 and LIST n per message), 2,000
# messages of about 3 KB from Dovecot over loopback.
#   bench/pop3_listing.sh [BUILD_DIR]   (default build-bench, configured here in Release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLETTERWELL_BUILD_GUI=OFF -DLETTERWELL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target letterwell-cli lw_bench_dovecot >/dev/null
exec python3 bench/pop3_bench.py listing "$build" "${@:2}"
