#!/usr/bin/env bash
# Download speed and memory: one message with a 50 MB base64 attachment, saved
# by letterwell-cli show --save-attachments, against curl (raw RETR) and Python
# (poplib RETR, email parsing, decoding the attachment).
#   bench/pop3_download.sh [BUILD_DIR]   (default build-bench, configured here in Release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLETTERWELL_BUILD_GUI=OFF -DLETTERWELL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target letterwell-cli lw_bench_dovecot >/dev/null
exec python3 bench/pop3_bench.py download "$build" "${@:2}"
